// A small driver over the agent core, for trying it by hand and from end-to-end scripts.
#include <openssl/crypto.h>
#include <re2/re2.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "entry_status.h"
#include "ignore_sigpipe.h"
#include "vault/access.h"
#include "vault/authorised_vault.h"
#include "tools/dispatch_tool.h"
#include "base/fault.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "plans/note_revision.h"
#include "vault/relative_path.h"
#include "vault/tool_permission.h"
#include "vault/vault_lock.h"
#include "vault/write_atomic.h"

namespace qvl::core {
namespace {

int print_versions() {
  UVersionInfo icu;
  u_getVersion(icu);
  char icu_text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(icu, icu_text);
  fmt::print("quorvel agent core\n");
  fmt::print("  nlohmann-json {}.{}.{}\n", NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR,
             NLOHMANN_JSON_VERSION_PATCH);
  fmt::print("  {}\n", OpenSSL_version(OPENSSL_VERSION));
  fmt::print("  ICU {}\n", icu_text);
  fmt::print("  fmt {}.{}.{}\n", FMT_VERSION / 10000, FMT_VERSION / 100 % 100, FMT_VERSION % 100);
  fmt::print("  RE2 (linked: {})\n", RE2::FullMatch("quorvel", "q.*l") ? "ok" : "broken");
  return 0;
}

int report(const Fault& fault) {
  fmt::print(stderr, "{}\n", fault_to_string(fault));
  return 1;
}

// Turns access on for `vault` with the rights named in `rights` (a comma-separated list
// of "write", "manage", "export"; "none" for none), keeping the grant's other settings,
// and prints the grant as stored, without its token.
int authorise(const std::filesystem::path& config_dir, const std::string& vault,
              const std::string& rights = "write", const std::string& export_directory = "") {
  auto access = load_access(config_dir);
  if (!access) return report(access.error());
  access->enabled = true;
  access->vault_path = vault;
  auto has = [&](std::string_view right) {
    return ("," + rights + ",").find("," + std::string(right) + ",") != std::string::npos;
  };
  access->write = has("write");
  access->manage = has("manage");
  access->export_ = has("export");
  if (!export_directory.empty()) access->export_directory = export_directory;
  auto stored = save_access(config_dir, std::move(*access));
  if (!stored) {
    // The grant names an existing folder; on a fresh machine the README's example vault
    // is not there yet, and the system's text alone does not say which path it means.
    auto there = qvl::sys::entry_kind(vault, qvl::sys::LinkAtName::kFollow);
    if (there && !*there) {
      fmt::print(stderr, "vault folder {} does not exist: create it first (mkdir -p {})\n", vault, vault);
    }
    return report(stored.error());
  }
  OrderedJson shown = access_to_value(*stored);
  shown.erase("token");
  fmt::print("{}\n", pretty_json(shown));
  return 0;
}

// Writes `text` as the note at `relative` in the authorised vault, the way an agent's
// write does it: under the vault's "operation" lock, through the path rules, atomically.
// Prints the note's new revision.
int write_note(const std::filesystem::path& config_dir, const std::string& relative,
               const std::string& text) {
  auto authorised = require_authorised_vault(config_dir);
  if (!authorised) return report(authorised.error());
  if (auto allowed = check_tool_permission(authorised->access, "create_note"); !allowed) {
    return report(allowed.error());
  }
  auto lock = acquire_vault_lock(config_dir, authorised->vault, LockKey::kOperation);
  if (!lock) return report(lock.error());
  auto target = resolve_relative_path(authorised->vault, relative);
  if (!target) return report(target.error());
  if (auto written = write_atomic(target->full, text, FileMode::kShared); !written) {
    return report(written.error());
  }
  fmt::print("{}\n", note_revision(authorised->vault.path(), target->relative, text));
  return 0;
}

// Runs one tool call the way the tool server runs it without the desktop program, and
// prints its answer as one line of JSON: the value, or {"error": {"code", "message"}}.
int call_tool(const std::filesystem::path& config_dir, const std::string& tool, const std::string& args_text) {
  auto args = read_json(args_text);
  if (!args) {
    fmt::print(stderr, "arguments are not JSON: {}\n", args.error());
    return 2;
  }
  auto answer = dispatch_tool(config_dir, tool, *args, std::nullopt);
  if (!answer) {
    OrderedJson error;
    error["error"] = fault_to_json(answer.error());
    fmt::print("{}\n", compact_json(error));
    return 1;
  }
  fmt::print("{}\n", compact_json(*answer));
  return 0;
}

int usage() {
  std::fputs(
      "usage: qvl-core-demo versions\n"
      "       qvl-core-demo authorise <config-dir> <vault> [<rights> [<export-dir>]]\n"
      "       qvl-core-demo write <config-dir> <relative-path> <text>\n"
      "       qvl-core-demo call <config-dir> <tool> <json-args>\n",
      stderr);
  return 2;
}

}  // namespace
}  // namespace qvl::core

int main(int argc, char** argv) {
  using namespace qvl::core;
  qvl::sys::ignore_sigpipe();
  if (argc < 2) return usage();
  std::string command = argv[1];
  if (command == "versions" && argc == 2) return print_versions();
  if (command == "authorise" && argc == 4) return authorise(argv[2], argv[3]);
  if (command == "authorise" && argc == 5) return authorise(argv[2], argv[3], argv[4]);
  if (command == "authorise" && argc == 6) return authorise(argv[2], argv[3], argv[4], argv[5]);
  if (command == "call" && argc == 5) return call_tool(argv[2], argv[3], argv[4]);
  if (command == "write" && argc == 5) return write_note(argv[2], argv[3], argv[4]);
  return usage();
}
