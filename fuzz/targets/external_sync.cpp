// The plan builder's reading of the vault's metadata files: the input becomes both
// ".quorvel-external-sync.json" and ".quorvel-order.json" of a small vault, and a plan
// that moves one note and appends to another is built over them. "$OUT" in the input
// stands for the authorised outside folder and "$ELSEWHERE" for one that is not, so the
// seeds need no machine's paths. Whatever the files say, an "@external:" change may only
// land inside the authorised folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "vault/access.h"
#include "vault/canonical_vault.h"
#include "vault/external_sync_file.h"
#include "vault/resolve_change_path.h"
#include "fuzz_support.h"
#include "plans/note_revision.h"
#include "plans/plan_builder.h"
#include "plans/plan_completion.h"
#include "vault/order_file.h"

namespace {

namespace fs = std::filesystem;
using namespace qvl::core;

// Built once per process through fixture(). The outside folder holds a folder link and a file link
// that both lead into elsewhere, so following either of them would leave the authorised folder.
struct Fixture {
  qvl::fuzz::FixtureFolder dir;
  fs::path outside = dir.path() / "outside";
  fs::path elsewhere = dir.path() / "elsewhere";
  std::optional<CanonicalVault> vault;
  Access access;
  std::vector<Json> actions;

  Fixture() {
    dir.write("vault/intro.md", "# Intro\n\nSee [[guide]] and [g](guide.md).\n");
    dir.write("vault/guide.md", "# Guide\n\n[back](intro.md)\n");
    dir.write("vault/team/guide.md", "team\n");
    dir.write("outside/guide.md", "as imported\n");
    dir.write("outside/intro.md", "intro as imported\n");
    dir.write("elsewhere/secret.md", "secret\n");
    dir.folder("config");
    dir.link("outside/escape", elsewhere.native());
    fs::create_symlink(elsewhere / "secret.md", outside / "secret-link.md");
    auto canonical = canonical_vault(dir.path() / "vault");
    QVL_FUZZ_CHECK(canonical.has_value());
    vault.emplace(*canonical);

    // Enables writing and managing the vault, and authorises only the outside folder. The access
    // that save_access returns is the one used for planning.
    Access wanted = default_access();
    wanted.enabled = true;
    wanted.vault_path = vault->text();
    wanted.write = true;
    wanted.manage = true;
    wanted.external_directories = {outside.native()};
    auto saved = save_access(config(), wanted);
    QVL_FUZZ_CHECK(saved.has_value());
    access = *saved;
    // outside is made canonical only after saving, so inside() compares it with the same fully
    // resolved form that fs::canonical gives for each change.
    outside = fs::canonical(outside);

    // Revisions are taken from the exact bytes written above, so both actions match the notes as
    // they are on disk.
    auto revision = [&](std::string_view path, std::string_view bytes) {
      return note_revision(vault->path(), path, bytes);
    };
    actions = {
        Json{{"action", "move_note"}, {"path", "guide.md"}, {"destination", "arch/guide.md"},
             {"expectedRevision", revision("guide.md", "# Guide\n\n[back](intro.md)\n")}},
        Json{{"action", "append_note"}, {"path", "intro.md"}, {"content", "more\n"},
             {"expectedRevision", revision("intro.md", "# Intro\n\nSee [[guide]] and [g](guide.md).\n")}},
    };
  }

  fs::path config() const { return dir.path() / "config"; }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Replaces the markers left to right. For example, "$OUT/guide.md" becomes the canonical outside
// path followed by "/guide.md".
std::string with_paths(std::string_view input) {
  std::string out;
  for (std::size_t i = 0; i < input.size();) {
    if (input.substr(i).starts_with("$OUT")) {
      out += fixture().outside.native();
      i += 4;
    } else if (input.substr(i).starts_with("$ELSEWHERE")) {
      out += fixture().elsewhere.native();
      i += 10;
    } else {
      out += input[i++];
    }
  }
  return out;
}

// Compares whole path elements, so a root of /a/out does not contain /a/outside/x, though a plain
// text prefix would. The root itself counts as inside.
bool inside(const fs::path& root, const fs::path& path) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  std::string text = with_paths(qvl::fuzz::as_text(data, size));
  // Both metadata files get the same text on every run, replacing the previous input.
  f.dir.write("vault/" + std::string(kExternalSyncFileName), text);
  f.dir.write("vault/" + std::string(kOrderFileName), text);

  auto plan = build_plan(f.config(), f.access, *f.vault, f.actions, "", "batch");
  if (!plan) {
    // A refused plan may fail only with these four codes. Any other code is a finding.
    const std::string& code = plan.error().code;
    QVL_FUZZ_CHECK(code == "INVALID_CONTENT" || code == "EXTERNAL_SYNC_AUTH_REQUIRED" || code == "IO_ERROR" ||
                   code == "INVALID_PATH");
    return 0;
  }
  for (const Change& change : plan->changes) {
    if (!change.path.starts_with(kExternalPrefix)) continue;
    fs::path target(change.path.substr(kExternalPrefix.size()));
    std::error_code error;
    // canonical needs the target to exist and resolves every link. So a change that reaches
    // through escape or secret-link.md lands in elsewhere and fails the inside check.
    fs::path real = fs::canonical(target, error);
    QVL_FUZZ_CHECK(!error);
    QVL_FUZZ_CHECK(inside(f.outside, real));
    // Every external change must carry content to write.
    QVL_FUZZ_CHECK(change.after.has_value());
  }
  return 0;
}
