/*
 * Adapts the vault, note, folder and order operations to the command registry. Each body takes its
 * decoded argument struct and the app handle, calls one operation, and turns the result into an
 * answer: a JSON value, null, or the operation's refusal passed on unchanged. with_folder and
 * with_cache bind the configuration folder or the cache folder into a lambda of the two-argument
 * form the registry adds. register_vault_commands adds the commands one by one and returns the
 * first refused add, so every command after it stays unregistered; the file output commands are
 * added last.
 */
#include "vault/vault_commands.h"

#include "agent/agent_state.h"
#include "vault/category_commands.h"
#include "vault/file_output_commands.h"
#include "vault/file_reach.h"
#include "vault/note_commands.h"
#include "vault/note_files.h"
#include "vault/vault_folders.h"
#include "vault/vault_order.h"
#include "vault/vault_tree.h"

namespace qvl::app {
namespace {

using ConfigFolder = std::optional<std::filesystem::path>;

// A body that locks with the configuration folder, as the registry calls it.
template <class Args>
auto with_folder(BodyResult (*body)(Args&, AppHandle&, const ConfigFolder&), ConfigFolder config_dir) {
  // The lambda owns its moved-in copy of the folder, so each registered command keeps the folder
  // for as long as the registry keeps the command.
  return [body, config_dir = std::move(config_dir)](Args& arguments, AppHandle& app) {
    return body(arguments, app, config_dir);
  };
}

// A body that reaches files outside the vault, with the program's cache folder among them.
template <class Args>
auto with_cache(BodyResult (*body)(Args&, AppHandle&, const CacheFolder&), CacheFolder cache) {
  return [body, cache = std::move(cache)](Args& arguments, AppHandle& app) { return body(arguments, app, cache); };
}

// A refusal is passed on as it is; a text becomes a JSON string.
BodyResult text_answer(const core::Result<std::string>& answer) {
  if (!answer) return std::unexpected(answer.error());
  return json_result(core::Json(*answer));
}

// When file_reach answers nothing, read_file gets nullptr instead of a reach.
BodyResult read_file_body(PathArgs& arguments, AppHandle& app, const CacheFolder& cache) {
  auto reach = file_reach(app, cache);
  return text_answer(read_file(arguments.path, reach ? &*reach : nullptr));
}

BodyResult read_binary_file_body(PathArgs& arguments, AppHandle& app, const CacheFolder& cache) {
  auto reach = file_reach(app, cache);
  auto bytes = read_binary_file(arguments.path, reach ? &*reach : nullptr);
  if (!bytes) return std::unexpected(bytes.error());
  core::Json numbers = core::Json::array();
  // unsigned char keeps every value in 0..255, so bytes 0x48 0x69 answer [72, 105]; a signed char
  // would give negatives for bytes above 127.
  for (unsigned char byte : *bytes) numbers.push_back(byte);
  return json_result(numbers);
}

BodyResult read_file_snapshot_body(ReadFileSnapshotArgs& arguments, AppHandle& app, const CacheFolder& cache) {
  auto reach = file_reach(app, cache);
  auto snapshot = read_file_snapshot(arguments.path, arguments.vault_path, reach ? &*reach : nullptr);
  if (!snapshot) return std::unexpected(snapshot.error());
  return json_result(file_snapshot_to_json(*snapshot));
}

BodyResult write_file_body(WriteFileArgs& arguments, AppHandle& app, const ConfigFolder& config_dir,
                           const CacheFolder& cache) {
  // A const view of the arguments, so this body cannot change them on their way to write_file.
  const WriteFileArgs& args = arguments;
  // The agent's save is checked against the grant of the state's own folder; the page's
  // save locks with the program's (the same folder in the program).
  const ConfigFolder lock_folder = args.agent_generation && app.agent ? app.agent->config_dir : config_dir;
  // A save without a vault writes wherever the page says: only where the program may reach.
  if (!args.vault_path && !args.agent_generation) {
    // The reach check runs only when file_reach answers a reach; a save with a vault or from the
    // agent skips this block.
    if (auto reach = file_reach(app, cache)) {
      if (auto allowed = check_write_reach(*reach, args.path); !allowed) return std::unexpected(allowed.error());
    }
  }
  // write_file answers an optional revision: a present one becomes its JSON value, an empty one
  // answers null.
  auto revision = write_file(lock_folder, args);
  if (!revision) return std::unexpected(revision.error());
  return *revision ? json_result(core::Json(**revision)) : null_result();
}

// Takes no folder and so no lock; it only lists.
BodyResult list_vault_files_body(VaultPathArgs& arguments, AppHandle&) {
  auto list = list_vault_files(arguments.vault_path);
  if (!list) return std::unexpected(list.error());
  return json_result(vault_file_list_to_json(*list));
}

BodyResult resolve_vault_path_body(VaultPathArgs& arguments, AppHandle&) {
  return text_answer(resolve_vault_path(arguments.vault_path));
}

BodyResult ensure_default_vault_body(NoArguments&, AppHandle&) { return text_answer(ensure_default_vault()); }

BodyResult ensure_inbox_body(VaultPathArgs& arguments, AppHandle&, const ConfigFolder& config_dir) {
  return text_answer(ensure_inbox(config_dir, arguments.vault_path));
}

BodyResult empty_answer(const core::Result<void>& answer) {
  if (!answer) return std::unexpected(answer.error());
  return null_result();
}

BodyResult create_note_body(VaultRelativePathArgs& arguments, AppHandle&, const ConfigFolder& config_dir) {
  return text_answer(create_note(config_dir, arguments.vault_path, arguments.relative_path));
}

BodyResult delete_note_body(DeleteNoteArgs& arguments, AppHandle&, const ConfigFolder& config_dir) {
  return empty_answer(delete_note(config_dir, arguments.vault_path, arguments.file_path));
}

BodyResult rename_note_body(RenameNoteArgs& arguments, AppHandle&, const ConfigFolder& config_dir) {
  return text_answer(rename_note(config_dir, arguments.vault_path, arguments.file_path, arguments.new_name));
}

BodyResult move_note_body(MoveNoteArgs& arguments, AppHandle&, const ConfigFolder& config_dir) {
  return text_answer(
      move_note(config_dir, arguments.vault_path, arguments.file_path, arguments.target_folder_relative));
}

BodyResult load_vault_order_body(VaultPathArgs& arguments, AppHandle&) {
  core::Json order = core::Json::object();
  // Each category becomes a key holding its names, so an order of {"a": ["x.md"]} answers that
  // same object. load_vault_order answers an empty map on any failure, so this command answers {}
  // and never refuses.
  for (const auto& [category, names] : load_vault_order(arguments.vault_path)) order[category] = names;
  return json_result(order);
}

BodyResult save_vault_order_body(SaveVaultOrderArgs& arguments, AppHandle&, const ConfigFolder& config_dir) {
  return empty_answer(save_vault_order(config_dir, arguments.vault_path, arguments.order));
}

BodyResult create_folder_body(VaultRelativePathArgs& arguments, AppHandle&, const ConfigFolder& config_dir) {
  return text_answer(create_folder(config_dir, arguments.vault_path, arguments.relative_path));
}

BodyResult delete_folder_body(DeleteFolderArgs& arguments, AppHandle&, const ConfigFolder& config_dir) {
  return empty_answer(delete_folder(config_dir, arguments.vault_path, arguments.folder_relative));
}

BodyResult move_folder_body(MoveFolderArgs& arguments, AppHandle&, const ConfigFolder& config_dir) {
  return text_answer(move_folder(config_dir, arguments.vault_path, arguments.folder_relative,
                                 arguments.target_parent_relative));
}

BodyResult rename_folder_body(RenameFolderArgs& arguments, AppHandle&, const ConfigFolder& config_dir) {
  return text_answer(
      rename_folder(config_dir, arguments.vault_path, arguments.folder_relative, arguments.new_name));
}

}  // namespace

// Each add is checked as it is made, and the first refusal is returned at once; an answer of {}
// means every command, the file output ones included, was added.
std::expected<void, std::string> register_vault_commands(CommandRegistry& registry,
                                                         std::optional<std::filesystem::path> config_dir,
                                                         const CacheFolder& cache, const WallClock& clock) {
  if (auto added = registry.add<PathArgs>("read_file", with_cache(read_file_body, cache)); !added) return added;
  if (auto added = registry.add<PathArgs>("read_binary_file", with_cache(read_binary_file_body, cache)); !added) {
    return added;
  }
  if (auto added = registry.add<ReadFileSnapshotArgs>("read_file_snapshot", with_cache(read_file_snapshot_body, cache));
      !added) {
    return added;
  }
  // write_file needs both the configuration folder and the cache folder, which neither with_folder
  // nor with_cache binds together, so it gets its own lambda.
  auto write_file = [config_dir, cache](WriteFileArgs& arguments, AppHandle& app) {
    return write_file_body(arguments, app, config_dir, cache);
  };
  if (auto added = registry.add<WriteFileArgs>("write_file", write_file); !added) return added;
  if (auto added = registry.add<VaultPathArgs>("list_vault_files", list_vault_files_body); !added) return added;
  if (auto added = registry.add<VaultPathArgs>("resolve_vault_path", resolve_vault_path_body); !added) return added;
  if (auto added = registry.add<NoArguments>("ensure_default_vault", ensure_default_vault_body); !added) return added;
  // Every changing command gets its own copy of config_dir through with_folder; when config_dir is
  // empty, the bodies get it empty as well.
  if (auto added = registry.add<VaultPathArgs>("ensure_inbox", with_folder(ensure_inbox_body, config_dir)); !added) return added;
  if (auto added = registry.add<VaultRelativePathArgs>("create_note", with_folder(create_note_body, config_dir)); !added) return added;
  if (auto added = registry.add<DeleteNoteArgs>("delete_note", with_folder(delete_note_body, config_dir)); !added) return added;
  if (auto added = registry.add<RenameNoteArgs>("rename_note", with_folder(rename_note_body, config_dir)); !added) return added;
  if (auto added = registry.add<MoveNoteArgs>("move_note", with_folder(move_note_body, config_dir)); !added) return added;
  // Reading the order takes no lock, unlike save_vault_order below.
  if (auto added = registry.add<VaultPathArgs>("load_vault_order", load_vault_order_body); !added) return added;
  if (auto added = registry.add<SaveVaultOrderArgs>("save_vault_order", with_folder(save_vault_order_body, config_dir)); !added) return added;
  if (auto added = registry.add<VaultRelativePathArgs>("create_folder", with_folder(create_folder_body, config_dir)); !added) return added;
  if (auto added = registry.add<DeleteFolderArgs>("delete_folder", with_folder(delete_folder_body, config_dir)); !added) return added;
  if (auto added = registry.add<MoveFolderArgs>("move_folder", with_folder(move_folder_body, config_dir)); !added) return added;
  if (auto added = registry.add<RenameFolderArgs>("rename_folder", with_folder(rename_folder_body, config_dir)); !added) return added;
  // Added last, so its refusals surface only after all the vault commands are in.
  if (auto added = register_file_output_commands(registry, cache, clock); !added) return added;
  return {};
}

}  // namespace qvl::app
