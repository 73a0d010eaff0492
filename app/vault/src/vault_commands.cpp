/*
 * Adapts the vault and file functions into command bodies and registers them by name. Each body
 * reads its positional arguments from DecodedArguments, calls one function, and answers its value
 * as JSON, or null for functions that return nothing. An error from the function is passed on
 * unchanged. Changing commands pass shared_config_dir() as the folder their lock is taken with.
 */
#include "vault_commands.h"

#include "agent_state.h"
#include "category_commands.h"
#include "file_output_commands.h"
#include "file_reach.h"
#include "note_commands.h"
#include "note_files.h"
#include "shared_config_dir.h"
#include "vault_folders.h"
#include "vault_order.h"
#include "vault_tree.h"

namespace qvl::app {
namespace {

// A text answer goes to the page as a JSON string.
BodyResult text_answer(const TextResult<std::string>& answer) {
  if (!answer) return std::unexpected(answer.error());
  return json_result(core::Json(*answer));
}

BodyResult read_file_body(DecodedArguments& arguments, AppHandle& app) {
  auto reach = file_reach(app);
  // A pointer to the reach is passed when file_reach yields one, and null otherwise.
  return text_answer(read_file(arguments.text(0), reach ? &*reach : nullptr));
}

BodyResult read_binary_file_body(DecodedArguments& arguments, AppHandle& app) {
  auto reach = file_reach(app);
  auto bytes = read_binary_file(arguments.text(0), reach ? &*reach : nullptr);
  if (!bytes) return std::unexpected(bytes.error());
  core::Json numbers = core::Json::array();
  // Each byte becomes a JSON number from 0 to 255; the bytes "AB" answer [65, 66].
  for (unsigned char byte : *bytes) numbers.push_back(byte);
  return json_result(numbers);
}

BodyResult read_file_snapshot_body(DecodedArguments& arguments, AppHandle& app) {
  auto reach = file_reach(app);
  // Argument 1 may be absent and is passed on as an empty optional.
  auto snapshot = read_file_snapshot(arguments.text(0), arguments.optional_text(1), reach ? &*reach : nullptr);
  if (!snapshot) return std::unexpected(snapshot.error());
  return json_result(file_snapshot_to_json(*snapshot));
}

BodyResult write_file_body(DecodedArguments& arguments, AppHandle& app) {
  // Arguments 0 and 1 are required texts; 2 to 5 are optional and fill the remaining WriteFileArgs
  // fields in order.
  WriteFileArgs args{arguments.text(0), arguments.text(1), arguments.optional_text(2), arguments.optional_text(3),
                     arguments.optional_text(4), arguments.optional_text(5)};
  // The agent's save is checked against the grant of the state's own folder; the page's
  // save locks with the shared one (the same folder once the state exists).
  std::optional<std::filesystem::path> config_dir =
      args.agent_generation && app.agent ? std::optional(app.agent->config_dir) : shared_config_dir();
  // A save without a vault writes wherever the page says: only where the program may reach.
  if (!args.vault_path && !args.agent_generation) {
    // When file_reach yields nothing, no reach check is made here.
    if (auto reach = file_reach(app)) {
      if (auto allowed = check_write_reach(*reach, args.path); !allowed) return std::unexpected(allowed.error());
    }
  }
  auto revision = write_file(config_dir, args);
  if (!revision) return std::unexpected(revision.error());
  // A write that yields a revision answers it as JSON; one that yields none answers null.
  return *revision ? json_result(core::Json(**revision)) : null_result();
}

BodyResult list_vault_files_body(DecodedArguments& arguments, AppHandle&) {
  auto list = list_vault_files(arguments.text(0));
  if (!list) return std::unexpected(list.error());
  return json_result(vault_file_list_to_json(*list));
}

BodyResult resolve_vault_path_body(DecodedArguments& arguments, AppHandle&) {
  return text_answer(resolve_vault_path(arguments.text(0)));
}

BodyResult ensure_default_vault_body(DecodedArguments&, AppHandle&) { return text_answer(ensure_default_vault()); }

BodyResult ensure_inbox_body(DecodedArguments& arguments, AppHandle&) {
  return text_answer(ensure_inbox(shared_config_dir(), arguments.text(0)));
}

// Functions that return nothing answer null on success.
BodyResult empty_answer(const TextResult<void>& answer) {
  if (!answer) return std::unexpected(answer.error());
  return null_result();
}

BodyResult create_note_body(DecodedArguments& arguments, AppHandle&) {
  return text_answer(create_note(shared_config_dir(), arguments.text(0), arguments.text(1)));
}

BodyResult delete_note_body(DecodedArguments& arguments, AppHandle&) {
  return empty_answer(delete_note(shared_config_dir(), arguments.text(0), arguments.text(1)));
}

BodyResult rename_note_body(DecodedArguments& arguments, AppHandle&) {
  return text_answer(rename_note(shared_config_dir(), arguments.text(0), arguments.text(1), arguments.text(2)));
}

BodyResult move_note_body(DecodedArguments& arguments, AppHandle&) {
  return text_answer(move_note(shared_config_dir(), arguments.text(0), arguments.text(1), arguments.text(2)));
}

BodyResult load_vault_order_body(DecodedArguments& arguments, AppHandle&) {
  core::Json order = core::Json::object();
  // Each category becomes a key whose value is the array of its names; an empty map answers {}.
  for (const auto& [category, names] : load_vault_order(arguments.text(0))) order[category] = names;
  return json_result(order);
}

BodyResult save_vault_order_body(DecodedArguments& arguments, AppHandle&) {
  // Argument 1 is decoded as an order map before the save takes the lock.
  return empty_answer(save_vault_order(shared_config_dir(), arguments.text(0), arguments.order_map(1)));
}

BodyResult create_folder_body(DecodedArguments& arguments, AppHandle&) {
  return text_answer(create_folder(shared_config_dir(), arguments.text(0), arguments.text(1)));
}

BodyResult delete_folder_body(DecodedArguments& arguments, AppHandle&) {
  return empty_answer(delete_folder(shared_config_dir(), arguments.text(0), arguments.text(1)));
}

BodyResult move_folder_body(DecodedArguments& arguments, AppHandle&) {
  return text_answer(move_folder(shared_config_dir(), arguments.text(0), arguments.text(1), arguments.text(2)));
}

BodyResult rename_folder_body(DecodedArguments& arguments, AppHandle&) {
  return text_answer(rename_folder(shared_config_dir(), arguments.text(0), arguments.text(1), arguments.text(2)));
}

}  // namespace

std::expected<void, std::string> register_vault_commands(CommandRegistry& registry) {
  const std::pair<const char*, CommandBody> bodies[] = {
      {"read_file", read_file_body},
      {"read_binary_file", read_binary_file_body},
      {"read_file_snapshot", read_file_snapshot_body},
      {"write_file", write_file_body},
      {"list_vault_files", list_vault_files_body},
      {"resolve_vault_path", resolve_vault_path_body},
      {"ensure_default_vault", ensure_default_vault_body},
      {"ensure_inbox", ensure_inbox_body},
      {"create_note", create_note_body},
      {"delete_note", delete_note_body},
      {"rename_note", rename_note_body},
      {"move_note", move_note_body},
      {"load_vault_order", load_vault_order_body},
      {"save_vault_order", save_vault_order_body},
      {"create_folder", create_folder_body},
      {"delete_folder", delete_folder_body},
      {"move_folder", move_folder_body},
      {"rename_folder", rename_folder_body},
  };
  // Registration stops at the first name the registry refuses and returns its error; the commands
  // added before it stay registered. The file output commands are added last.
  for (const auto& [name, body] : bodies) {
    if (auto added = registry.add(name, body); !added) return added;
  }
  if (auto added = register_file_output_commands(registry); !added) return added;
  return {};
}

}  // namespace qvl::app
