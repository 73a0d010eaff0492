#include "check_install.h"

#include "canonical_path.h"
#include "entry_status.h"
#include "install/install_check.h"
#include "install/install_file.h"
#include "base/json_reader.h"
#include "launcher_io_error.h"
#include "install/program_names.h"

namespace qvl::launcher {
namespace {

std::unexpected<std::string> refuse(std::string_view text) {
  return std::unexpected(std::string(text));
}

// The hash of `file` must be `expected`; a read error is the bare system text.
std::expected<void, std::string> require_hash(FileDigestCache& digests, const std::filesystem::path& file,
                                              const std::string& expected) {
  auto hash = digests.sha256_hex(file);
  if (!hash) return std::unexpected(std::move(hash.error()));
  if (*hash != expected) return refuse(kProgramsMismatch);
  return {};
}

// The bundle the version pointer names, once the pair agrees with it (a pair that cannot
// be read gives its error); the refusal text otherwise.
std::expected<core::Bundle, std::string> check_records(const std::string& current_bytes,
                                                       const core::InstallResult<std::string>& pair_bytes) {
  auto current = core::parse_bundle(current_bytes);
  if (!current) return refuse(kVersionPointerDamaged);
  if (!pair_bytes) return std::unexpected(launcher_io_error_text(pair_bytes.error()));
  // Read as a general value: only "server", "app" and "mcp" matter here, and a pair
  // written without "server" must give the pair text, not a record error.
  auto pair = core::read_json(*pair_bytes);
  if (!pair) return std::unexpected(std::move(pair.error()));

  if (!pair->is_object()) return refuse(kPairListMissing);
  auto server_member = pair->find("server");
  if (server_member == pair->end()) return refuse(kPairListMissing);
  auto server = core::bundle_from_json(*server_member);
  if (!server) return refuse(kPairListMissing);

  auto text_member_is = [&](std::string_view key, const std::string& expected) {
    auto it = pair->find(key);
    return it != pair->end() && it->is_string() && it->get_ref<const std::string&>() == expected;
  };
  if (*server != *current || !text_member_is("app", current->appSha256) ||
      !text_member_is("mcp", current->launcherSha256)) {
    return refuse(kVersionSwitchUnfinished);
  }
  return std::move(*current);
}

// Whether `server` lies in `folder` by its path alone: no link on the way below `folder`
// (the version folders and the program), so it resolves below wherever `folder` resolves.
// False when that cannot be seen; the caller then compares the resolved paths.
bool plainly_below(const std::filesystem::path& folder, const std::filesystem::path& server) {
  for (std::filesystem::path step = server; step != folder; step = step.parent_path()) {
    if (!step.has_relative_path()) return false;
    auto kind = sys::entry_kind(step, sys::LinkAtName::kAsIs);
    if (!kind || !*kind || **kind == sys::EntryKind::symlink) return false;
  }
  return true;
}

// `server` when it lies in `launcher_folder`, as the program to hash; the refusal text
// otherwise.
std::expected<std::filesystem::path, std::string> server_in_install(const std::filesystem::path& launcher_folder,
                                                                    const std::filesystem::path& server) {
  if (plainly_below(launcher_folder, server)) return server;
  auto canonical_folder = core::canonical_install_path(launcher_folder);
  if (!canonical_folder) return std::unexpected(launcher_io_error_text(canonical_folder.error()));
  auto canonical_server = core::canonical_install_path(server);
  if (!canonical_server) return std::unexpected(incomplete_io_error(canonical_server.error()));
  // A version folder may be a link; only a server that really lies in this install counts,
  // whatever it hashes to.
  if (!sys::path_contains(*canonical_folder, *canonical_server)) return refuse(kProgramsMismatch);
  return std::move(*canonical_server);
}

}  // namespace

std::expected<core::Bundle, std::string> check_install(const std::filesystem::path& launcher_folder) {
  FileDigestCache fresh;
  return check_install(launcher_folder, fresh);
}

std::expected<core::Bundle, std::string> check_install(const std::filesystem::path& launcher_folder,
                                                       FileDigestCache& digests) {
  // Nothing settles in a cache that lives for one check: both records are read.
  RecordFileCache fresh;
  return check_install(launcher_folder, digests, fresh);
}

std::expected<core::Bundle, std::string> check_install(const std::filesystem::path& launcher_folder,
                                                       FileDigestCache& digests, RecordFileCache& records) {
  auto current_bytes = records.read(launcher_folder / core::kCurrentBundleFile);
  if (!current_bytes) return refuse(kNotInstalled);
  auto pair_bytes = records.read(launcher_folder / core::kPairFile);
  std::optional<core::Bundle> known = pair_bytes ? records.accepted(*current_bytes, *pair_bytes) : std::nullopt;
  std::expected<core::Bundle, std::string> current =
      known ? std::move(*known) : check_records(*current_bytes, pair_bytes);
  if (!current) return std::unexpected(std::move(current.error()));
  if (!known) records.accept(*current_bytes, *pair_bytes, *current);

  auto server_path = core::versioned_server_path(launcher_folder, current->version);
  if (!server_path) return refuse(kVersionFolderInvalid);

  auto server_program = server_in_install(launcher_folder, *server_path);
  if (!server_program) return std::unexpected(std::move(server_program.error()));

  if (auto ok = require_hash(digests, *server_program, current->serverSha256); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (auto ok = require_hash(digests, launcher_folder / core::kAppProgram, current->appSha256); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (auto ok = require_hash(digests, launcher_folder / core::kLauncherProgram, current->launcherSha256);
      !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return std::move(*current);
}

}  // namespace qvl::launcher
