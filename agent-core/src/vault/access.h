#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fault.h"
#include "base/json.h"

namespace qvl::core {

class AccessMemo;

// The user's grant of AI tool access, the record of "agent-access.json".
// The members keep this order in the file and in every JSON form.
struct Access {
  bool enabled = false;
  // With access on, the canonical path of the authorised vault.
  std::string vault_path;
  bool write = false;
  // Moves, renames, categories and batch plans; takes effect together with `write`.
  bool manage = false;
  bool export_ = false;
  // Absolute folders outside the vault that tools may take images from.
  std::vector<std::string> image_directories;
  // Absolute folders in which "@external:" change targets may lie.
  std::vector<std::string> external_directories;
  // Canonical path of the export folder; empty for none.
  std::string export_directory;
  // Both renewed by every save. `generation` lets a request or a stored operation see
  // that the grant changed under it; `token` is the agent pipe's shared secret.
  std::string generation;
  std::string token;

  bool operator==(const Access&) const = default;
};

inline constexpr std::string_view kAccessFileName = "agent-access.json";

// All switches off, empty texts and lists, and two fresh identifiers: `generation` first,
// then `token`. No token value is ever built into the program.
Access default_access();

// The JSON object with the ten members "enabled", "vaultPath", "write", "manage",
// "export", "imageDirectories", "externalDirectories", "exportDirectory", "generation",
// "token", in that order. It holds the token: a caller that shows the grant removes it.
OrderedJson access_to_value(const Access& access);

// Reads a grant from its JSON form: an object whose members are matched by exact name
// (unknown ones ignored), or an array of up to ten values in member order. A member of
// the wrong type (null included) is refused; a missing one takes its value from a fresh
// default_access(). An empty `generation` or `token` is treated as missing, so that no
// grant ever carries an empty secret that an empty request could match.
// The error text says which member was wrong and how.
std::expected<Access, std::string> access_from_value(const Json& value);

// A folder of the grant that cannot serve as one (not absolute, no folder, a vault whose
// path is not UTF-8).
inline constexpr std::string_view kInvalidGrantFolderMessage = "授权目录无效";

// The grant stored in `config_dir`. No readable file gives default_access() and writes
// nothing. IO_ERROR when the file exists but cannot be read; CONFIG_ERROR with the
// reader's description when it is not a grant (bad JSON, a repeated member, trailing
// text, a member of the wrong type). Every call sees the file as it is now: the grant of
// an earlier call is answered again only for the very bytes it was parsed from, or, once
// the file has settled, while its stamp is unchanged (AccessMemo::shared(); the second
// form keeps what it read in `memo` instead).
Result<Access> load_access(const std::filesystem::path& config_dir);
Result<Access> load_access(const std::filesystem::path& config_dir, AccessMemo& memo);

// Validates `access`, gives it a new generation and token, and stores it as
// "agent-access.json" in `config_dir` (created 0700 when missing; the file is written
// 0600 in one atomic replace, since it holds the pipe token). Answers the record as
// stored. A failure leaves the file as it was.
//
// With access on:
// - the vault is stored as its canonical path; IO_ERROR when it cannot be resolved,
//   INVALID_PATH "笔记库不是目录" when it is not a folder, INVALID_PATH "授权目录无效"
//   when that path is not UTF-8;
// - each image, then each external folder must be an absolute path naming a folder, else
//   INVALID_PATH "授权目录无效" (IO_ERROR when it cannot be resolved); they are stored
//   as given, so the user sees the folder they chose;
// - `export_` needs an export folder: INVALID_PATH "请选择导出目录";
// - a non-empty export folder (whether `export_` is on or off) is created with its
//   missing parents and stored as its canonical path.
// With access off nothing is checked and every path is stored as given.
Result<Access> save_access(const std::filesystem::path& config_dir, Access access);

}  // namespace qvl::core
