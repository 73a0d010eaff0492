// The vault-relative path rules and the reference resolver, on a small fixed vault with
// links that stay inside, lead out and lead nowhere. The input is a path text; when it
// holds a line feed, the first line is also tried as a note folder for the rest.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "vault/canonical_vault.h"
#include "fuzz_support.h"
#include "vault/reference_path.h"
#include "vault/relative_path.h"
#include "base/utf8.h"

namespace {

namespace fs = std::filesystem;
using namespace qvl::core;

struct Fixture {
  qvl::fuzz::FixtureFolder dir;
  fs::path root;
  CanonicalVault vault;

  Fixture() : root(dir.path() / "vault"), vault(make()) {}

  CanonicalVault make() {
    dir.write("vault/notes/a.md", "a");
    dir.write("vault/日记/今天.md", "b");
    dir.write("outside/secret.md", "s");
    dir.write("vault2/x.md", "x");
    dir.link("vault/in-link", (root / "notes").native());
    dir.link("vault/out-link", (dir.path() / "outside").native());
    dir.link("vault/sibling", (dir.path() / "vault2").native());
    dir.link("vault/dangling", (dir.path() / "missing").native());
    fs::create_symlink(root / "loop", root / "loop");
    fs::create_symlink(root / "notes/a.md", root / "notes/a-link.md");
    fs::create_symlink(dir.path() / "outside/secret.md", root / "notes/out.md");
    fs::create_symlink(dir.path() / "outside/new.md", root / "notes/dangling.md");
    auto vault = canonical_vault(root);
    QVL_FUZZ_CHECK(vault.has_value());
    return *vault;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The one normalised form: "/" between plain names, nothing that climbs, and (unless the
// text comes from a note folder, which is taken as given) nothing that names a device.
void check_normalised(std::string_view path, bool trusted_prefix = false) {
  QVL_FUZZ_CHECK(!path.empty());
  QVL_FUZZ_CHECK(path.find('\\') == std::string_view::npos);
  if (!trusted_prefix) {
    QVL_FUZZ_CHECK(is_valid_utf8(path));
    QVL_FUZZ_CHECK(path.find('\0') == std::string_view::npos);
    QVL_FUZZ_CHECK(path.find(':') == std::string_view::npos);
  }
  std::size_t begin = 0;
  while (true) {
    std::size_t end = path.find('/', begin);
    std::string_view segment = path.substr(begin, end == std::string_view::npos ? path.npos : end - begin);
    QVL_FUZZ_CHECK(!segment.empty() && segment != "." && segment != "..");
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
}

bool inside(const fs::path& root, const fs::path& path) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

void check_relative(std::string_view input) {
  auto normal = normalise_relative_path(input);
  if (normal) {
    check_normalised(*normal);
    auto twice = normalise_relative_path(*normal);
    QVL_FUZZ_CHECK(twice.has_value() && *twice == *normal);
  } else {
    QVL_FUZZ_CHECK(normal.error().code == "INVALID_PATH");
  }

  auto resolved = resolve_relative_path(fixture().vault, input);
  if (resolved) {
    QVL_FUZZ_CHECK(normal.has_value() && resolved->relative == *normal);
    QVL_FUZZ_CHECK(resolved->full == fixture().vault.path() / resolved->relative);
    // Where a write would land lies inside the vault.
    std::error_code error;
    fs::path landing = fs::weakly_canonical(resolved->full, error);
    if (!error) QVL_FUZZ_CHECK(inside(fixture().vault.path(), landing));
  } else {
    const std::string& code = resolved.error().code;
    QVL_FUZZ_CHECK(code == "INVALID_PATH" || code == "PERMISSION_DENIED" || code == "IO_ERROR");
    if (normal) QVL_FUZZ_CHECK(code != "INVALID_PATH");
  }
}

void check_reference(std::string_view folder, std::string_view reference, bool folder_from_input) {
  auto path = resolve_reference_path(folder, reference);
  if (!path) {
    QVL_FUZZ_CHECK(path.error().code == "INVALID_PATH");
    return;
  }
  if (!path->empty()) check_normalised(*path, folder_from_input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = qvl::fuzz::as_text(data, size);
  check_relative(input);
  for (std::string_view folder : {"", "daily", "daily/2024", "a/./b/"}) check_reference(folder, input, false);
  if (input.find('\n') != std::string_view::npos) {
    std::string_view rest = input;
    std::string_view folder = qvl::fuzz::take_line(rest);
    check_reference(folder, rest, true);
  }
  return 0;
}
