#pragma once

// What every fuzz target shares: a check that stops the run with a message (a broken
// promise is a finding, like a crash), and a real folder for the targets that need files.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qvl::fuzz {

[[noreturn]] inline void broken_promise(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: promise broken: %s\n", file, line, what);
  std::abort();
}

#define QVL_FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::qvl::fuzz::broken_promise(#condition, __FILE__, __LINE__))

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits off the part of `input` before its first "\n" (all of it when there is none).
inline std::string_view take_line(std::string_view& input) {
  auto at = input.find('\n');
  std::string_view line = input.substr(0, at);
  input = at == std::string_view::npos ? std::string_view{} : input.substr(at + 1);
  return line;
}

// A private temporary folder that lives as long as the fuzzing process. Removed at exit,
// also after a finding, so repeated runs leave nothing behind.
class FixtureFolder {
 public:
  FixtureFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvl-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
    instance() = this;
    std::atexit([] {
      if (instance()) instance()->remove();
    });
  }
  ~FixtureFolder() { remove(); }
  FixtureFolder(const FixtureFolder&) = delete;
  FixtureFolder& operator=(const FixtureFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void write(const std::string& relative, std::string_view bytes) const {
    std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
      std::perror(file.c_str());
      std::abort();
    }
  }
  void folder(const std::string& relative) const { std::filesystem::create_directories(path_ / relative); }
  void link(const std::string& relative, const std::string& target) const {
    std::filesystem::create_directories((path_ / relative).parent_path());
    std::filesystem::create_directory_symlink(target, path_ / relative);
  }

 private:
  static FixtureFolder*& instance() {
    static FixtureFolder* current = nullptr;
    return current;
  }
  void remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
    instance() = nullptr;
  }

  std::filesystem::path path_;
};

}  // namespace qvl::fuzz
