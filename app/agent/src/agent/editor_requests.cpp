/*
 * Serves the editor tools by asking the page through ask_frontend and checking what it answers.
 * Every "context" answer must pass check_editor_context before it is returned or acted on; that
 * check reloads the grant and resolves the page's vault and note paths on disk. Saving first
 * confirms that a requested path is the open note, then sends the "save" request. Exporting
 * prepares everything locally, has the page render into a temporary file beside the output, then
 * publishes that file.
 */
#include "agent/editor_requests.h"

#include <cerrno>

#include "base/fault_codes.h"
#include "base/identifier.h"
#include "base/required_string_arg.h"
#include "canonical_path.h"
#include "export/export_file_name.h"
#include "export/note_assets.h"
#include "export/note_export.h"
#include "export/work_log_section.h"
#include "agent/lenient_text.h"
#include "agent/page_relay.h"
#include "remove_entry.h"
#include "tools/read_note.h"
#include "vault/relative_path.h"

namespace qvl::app {
namespace {

using core::Json;
using core::Result;

Result<std::filesystem::path> resolve_on_disk(const std::string& text) {
  // An empty text names nothing; it must not resolve to the working folder.
  if (text.empty()) return std::unexpected(core::io_fault(ENOENT));
  // Resolution goes to disk, so a vault or note that no longer exists fails as an IO fault.
  auto resolved = sys::canonical_path(text);
  if (!resolved) return std::unexpected(core::io_fault(resolved.error()));
  return *resolved;
}

// A failed ask is passed on unchanged; an answer is returned only once check_editor_context
// accepts it.
Result<Json> ask_context(const AgentCall& call, std::string_view name) {
  auto context = ask_frontend(call.app, call.state, "context", name, call.args, Json());
  if (!context) return context;
  auto checked = check_editor_context(call.state.config_dir, call.grant, call.vault, *context);
  if (!checked) return std::unexpected(checked.error());
  return context;
}

void remove_quietly(const std::filesystem::path& path) { (void)sys::remove_file(path); }

}  // namespace

Result<void> check_editor_context(const std::filesystem::path& config_dir, const core::Access& start_grant,
                                  const core::CanonicalVault& vault, const Json& context) {
  auto grant = core::load_access(config_dir);
  if (!grant) return std::unexpected(grant.error());
  // Saving the grant renews its generation, so any change to it while the page was asked stops the
  // request.
  if (!grant->enabled || grant->generation != start_grant.generation) {
    return core::fail(kPermissionDenied, "请求期间授权已改变");
  }
  auto shown = resolve_on_disk(lenient_text(context, "vault"));
  if (!shown) return std::unexpected(shown.error());
  auto note = resolve_on_disk(lenient_text(context, "absolutePath"));
  if (!note) return std::unexpected(note.error());
  // The shown vault must equal the bound vault, while the note need only lie within it: vault /v
  // with note /v/a/b.md passes.
  if (*shown != vault.path() || !sys::path_contains(vault.path(), *note)) {
    return core::fail(kPermissionDenied, "当前笔记不在授权笔记库内");
  }
  return {};
}

Result<Json> answer_editor_context(const AgentCall& call) {
  auto context = ask_context(call, call.name);
  if (!context) return context;
  if (call.name == "get_selection") {
    // A context that is no object, or that lacks `selection`, yields null rather than an error.
    auto selection = context->is_object() ? context->find("selection") : context->end();
    return context->is_object() && selection != context->end() ? *selection : Json();
  }
  // The two path members served only the check and are removed from the tool's answer.
  if (context->is_object()) {
    context->erase("vault");
    context->erase("absolutePath");
  }
  return context;
}

Result<Json> save_open_editor_note(const AgentCall& call) {
  if (!call.grant.write) return core::fail(kPermissionDenied, "写入未授权");
  auto context = ask_context(call, "get_current_note");
  if (!context) return context;
  std::string open_note = lenient_text(*context, "absolutePath");
  // Without a string `path` no comparison is made, and the save request names whatever note the
  // context reported as open.
  if (call.args.is_object()) {
    auto path = call.args.find("path");
    if (path != call.args.end() && path->is_string()) {
      auto asked = core::resolve_relative_path(call.vault, path->get_ref<const std::string&>());
      if (!asked) return std::unexpected(asked.error());
      auto asked_on_disk = resolve_on_disk(asked->full.string());
      if (!asked_on_disk) return std::unexpected(asked_on_disk.error());
      auto open_on_disk = resolve_on_disk(open_note);
      if (!open_on_disk) return std::unexpected(open_on_disk.error());
      // Both sides are canonicalized, so two spellings of one note match.
      if (*asked_on_disk != *open_on_disk) return core::fail(kContextChanged, "当前笔记已切换，请重新读取");
    }
  }
  // expectedPath is the note text from the checked context as the page sent it, not canonicalized.
  Json save{{"expectedPath", open_note}, {"generation", call.grant.generation}};
  return ask_frontend(call.app, call.state, "save", "save_current_note", call.args, save);
}

Result<Json> export_through_page(const AgentCall& call) {
  if (!call.grant.export_) return core::fail(kPermissionDenied, "导出尚未授权");
  auto path = core::required_string_arg(call.args, "path");
  if (!path) return std::unexpected(path.error());
  auto note_path = core::resolve_relative_path(call.vault, *path);
  if (!note_path) return std::unexpected(note_path.error());
  // Reading, section selection, asset resolution and name validation all come before the page is
  // asked, so their failures leave no file.
  auto note = core::read_note(call.vault, *path);
  if (!note) return std::unexpected(note.error());
  auto markdown = core::select_work_log_section(note->content, call.args);
  if (!markdown) return std::unexpected(markdown.error());
  auto assets = core::resolve_note_assets(call.grant, call.vault, note_path->relative, *markdown);
  if (!assets) return std::unexpected(assets.error());
  auto format = core::required_string_arg(call.args, "format");
  if (!format) return std::unexpected(format.error());
  auto output = core::validate_export_file_name(call.grant.export_directory, *path, *format, call.args);
  if (!output) return std::unexpected(output.error());

  auto temp = output->parent_path() / (".qvl-export-" + core::new_identifier() + "." + *format);
  bool named = call.args.contains("fileName");
  // The title is the chosen file name's stem when `fileName` is given, else the note's own stem:
  // notes/Plan.md gives Plan.
  std::string title = named ? output->stem().string() : std::filesystem::path(note_path->relative).stem().string();
  Json request{{"destination", temp.string()},
               {"notePath", note_path->full.string()},
               {"markdown", *markdown},
               {"title", title}};
  // A page that answers after the time-out may have written the file meanwhile.
  auto rendered =
      ask_frontend(call.app, call.state, "export", call.name, call.args, request, [temp] { remove_quietly(temp); });
  if (!rendered) {
    remove_quietly(temp);
    return std::unexpected(rendered.error());
  }
  // A failed publish removes the temporary file so it does not stay beside the output.
  auto published = core::create_export_output(temp, *output);
  if (!published) {
    remove_quietly(temp);
    return std::unexpected(published.error());
  }
  // sectionDate is echoed as given, or null when absent.
  auto section = call.args.find("sectionDate");
  return Json{{"path", output->string()},
              {"format", *format},
              {"sectionDate", section == call.args.end() ? Json() : *section}};
}

}  // namespace qvl::app
