#include "update_entry.h"

#include <cstdio>
#include <filesystem>

#include "prepare_update.h"
#include "update_lease.h"
#include "update_options.h"

namespace qvl::update {

namespace fs = std::filesystem;

UpdateResult<void> run_update(const std::vector<std::string>& arguments) {
  auto install_text = option_value(arguments, "--install-dir");
  if (!install_text) return std::unexpected(install_text.error());
  auto owner_text = option_value(arguments, "--owner");
  if (!owner_text) return std::unexpected(owner_text.error());
  auto owner = parse_owner(*owner_text);
  if (!owner) return std::unexpected(owner.error());
  auto launcher = optional_value(arguments, "--launcher");

  const std::string operation = arguments.size() > 1 ? arguments[1] : std::string();
  fs::path install(*install_text);

  if (operation == "prepare") {
    std::optional<fs::path> new_launcher;
    if (launcher) new_launcher = fs::path(*launcher);
    return prepare_update(install, *owner, new_launcher, wait_limit_seconds(arguments));
  }
  if (operation == "cancel") return cancel_update(install, *owner);
  return failure(std::string(kUnknownOperation));
}

int update_main(const std::vector<std::string>& arguments) {
  auto done = run_update(arguments);
  if (done) return 0;
  std::string line = done.error().message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return done.error().code;
}

}  // namespace qvl::update
