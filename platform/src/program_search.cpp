/*
 * Walks a PATH value entry by entry and returns the first candidate in an absolute folder that
 * stat finds to be a regular file and that eaccess lets the effective user execute.
 */
#include "program_search.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qvl::sys {

std::optional<std::filesystem::path> find_program_on_path(std::string_view name, std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  while (true) {
    std::size_t end = search_path.find(':');
    std::string_view entry = search_path.substr(0, end);
    // Skips empty entries, as in "/bin::/usr/bin", and relative ones.
    if (entry.starts_with('/')) {
      std::filesystem::path candidate = std::filesystem::path(entry) / name;
      struct stat facts {};
      if (::stat(candidate.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) &&
          ::eaccess(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    // The last entry has no ':'. With "/bin:/usr/bin", /bin is checked, then /usr/bin, then the
    // search ends.
    if (end == std::string_view::npos) return std::nullopt;
    search_path.remove_prefix(end + 1);
  }
}

}  // namespace qvl::sys
