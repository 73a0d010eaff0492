#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "settings/cache_folder.h"
#include "commands/command_registry.h"
#include "commands/wall_clock.h"

namespace qvl::app {

// The arguments of `read_file` and `read_binary_file`; `write_file` reads WriteFileArgs
// (note_files.h), and the commands that name only a vault read VaultPathArgs.
struct PathArgs {
  std::string path;
  static constexpr auto kArguments = std::tuple{argument("path", &PathArgs::path)};
};

struct ReadFileSnapshotArgs {
  std::string path;
  std::optional<std::string> vault_path;
  static constexpr auto kArguments = std::tuple{argument("path", &ReadFileSnapshotArgs::path),
                                                argument("vaultPath", &ReadFileSnapshotArgs::vault_path)};
};

// `create_note` and `create_folder`.
struct VaultRelativePathArgs {
  std::string vault_path;
  std::string relative_path;
  static constexpr auto kArguments = std::tuple{argument("vaultPath", &VaultRelativePathArgs::vault_path),
                                                argument("relativePath", &VaultRelativePathArgs::relative_path)};
};

struct DeleteNoteArgs {
  std::string vault_path;
  std::string file_path;
  static constexpr auto kArguments =
      std::tuple{argument("vaultPath", &DeleteNoteArgs::vault_path), argument("filePath", &DeleteNoteArgs::file_path)};
};

struct RenameNoteArgs {
  std::string vault_path;
  std::string file_path;
  std::string new_name;
  static constexpr auto kArguments =
      std::tuple{argument("vaultPath", &RenameNoteArgs::vault_path), argument("filePath", &RenameNoteArgs::file_path),
                 argument("newName", &RenameNoteArgs::new_name)};
};

struct MoveNoteArgs {
  std::string vault_path;
  std::string file_path;
  std::string target_folder_relative;
  static constexpr auto kArguments =
      std::tuple{argument("vaultPath", &MoveNoteArgs::vault_path), argument("filePath", &MoveNoteArgs::file_path),
                 argument("targetFolderRelative", &MoveNoteArgs::target_folder_relative)};
};

struct SaveVaultOrderArgs {
  std::string vault_path;
  OrderMap order;
  static constexpr auto kArguments =
      std::tuple{argument("vaultPath", &SaveVaultOrderArgs::vault_path), argument("order", &SaveVaultOrderArgs::order)};
};

struct DeleteFolderArgs {
  std::string vault_path;
  std::string folder_relative;
  static constexpr auto kArguments = std::tuple{argument("vaultPath", &DeleteFolderArgs::vault_path),
                                                argument("folderRelative", &DeleteFolderArgs::folder_relative)};
};

struct MoveFolderArgs {
  std::string vault_path;
  std::string folder_relative;
  std::string target_parent_relative;
  static constexpr auto kArguments = std::tuple{
      argument("vaultPath", &MoveFolderArgs::vault_path), argument("folderRelative", &MoveFolderArgs::folder_relative),
      argument("targetParentRelative", &MoveFolderArgs::target_parent_relative)};
};

struct RenameFolderArgs {
  std::string vault_path;
  std::string folder_relative;
  std::string new_name;
  static constexpr auto kArguments = std::tuple{argument("vaultPath", &RenameFolderArgs::vault_path),
                                                argument("folderRelative", &RenameFolderArgs::folder_relative),
                                                argument("newName", &RenameFolderArgs::new_name)};
};
// Registers the vault and file commands built so far: `read_file`, `read_binary_file`,
// `read_file_snapshot`, `write_file`, `list_vault_files`, `resolve_vault_path`,
// `ensure_default_vault`, `ensure_inbox`, the note commands (`create_note`, `delete_note`,
// `rename_note`, `move_note`), the order file (`load_vault_order`, `save_vault_order`) and
// the category commands (`create_folder`, `delete_folder`, `move_folder`, `rename_folder`).
// Changing commands lock with the configuration folder `config_dir`; with none (a test of
// the bodies alone) they take no lock. The program's cache folder `cache` is within the
// file commands' reach and holds print pages, named by `clock`'s time (as
// register_file_output_commands).
std::expected<void, std::string> register_vault_commands(CommandRegistry& registry,
                                                         std::optional<std::filesystem::path> config_dir,
                                                         const CacheFolder& cache, const WallClock& clock);

}  // namespace qvl::app
