/*
 * Runs the shell's own "plugin:..." commands for a page: run_builtin checks the calling window's
 * permission, reads the call's JSON arguments into an object and dispatches by name to window,
 * event, opener, dialog, print, draft and clipboard handlers. Handlers that wait on the desktop
 * (file and message dialogs, the file manager, PDF printing) move the PageCall into a heap record
 * or lambda and answer from a GTK callback, so after they return the caller's `call` is spent.
 * Every path ends in exactly one ok or refuse_call answer.
 */
#include "shell/builtin_commands.h"

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "shell/app_windows.h"
#include "base/json.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/program_version.h"
#include "shell-core/builtin_permissions.h"
#include "vault/chosen_paths.h"
#include "shell/clipboard_builtins.h"
#include "commands/command_request.h"
#include "entry_status.h"
#include "shell/print_to_pdf.h"
#ifdef QVL_TESTS
#include "shell/test_hooks.h"
#endif

namespace qvl::shell {
namespace {

using core::Json;

// Refusal text for any command whose window label matches no open window.
constexpr const char* kWindowNotFound = "找不到这个窗口";

// Whether `path` is a folder (a link to one counts) the chooser can open on.
bool names_folder(const std::filesystem::path& path) {
  // An unreadable or missing path yields no kind, which counts as no folder.
  auto kind = sys::entry_kind(path, sys::LinkAtName::kFollow);
  return kind && *kind == sys::EntryKind::directory;
}
// Refusal text for a path that does not start with '/'.
constexpr const char* kPathNotAbsolute = "路径必须是绝对路径";

// Success answer: the value goes to the page as compact JSON, so a C string becomes a JSON string
// and nullptr becomes "null".
void ok(PageCall& call, const Json& value) { call.answer(true, core::compact_json(value)); }

// A member that is present but not a string, such as {"title": 5}, gives the fallback just like a
// missing one.
std::string text_arg(const Json& args, const char* key, const std::string& fallback = {}) {
  auto found = args.find(key);
  return found != args.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// Only a real JSON true counts: a missing member, the string "true" or 1 all read as false.
bool bool_arg(const Json& args, const char* key) {
  auto found = args.find(key);
  return found != args.end() && found->is_boolean() && found->get<bool>();
}

// The "label" argument picks the window; without it the command acts on the window that made the
// call.
AppWindow* target_window(ShellApp& app, const PageCall& call, const Json& args) {
  return app.window(text_arg(args, "label", call.window));
}

// Null when the calling window has already closed, so the dialog opens without a parent.
GtkWindow* parent_of(ShellApp& app, const PageCall& call) {
  AppWindow* window = app.window(call.window);
  return window ? window->window : nullptr;
}

// Each filter object becomes one chooser filter; its extensions become glob patterns, e.g.
// {"name": "Notes", "extensions": ["md", "txt"]} gives "*.md" and "*.txt". Non-object filters and
// non-string extensions are skipped.
void add_filters(GtkFileChooser* chooser, const Json& args) {
  auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array()) return;
  for (const auto& filter : *filters) {
    if (!filter.is_object()) continue;
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, text_arg(filter, "name").c_str());
    auto extensions = filter.find("extensions");
    if (extensions != filter.end() && extensions->is_array()) {
      for (const auto& extension : *extensions) {
        if (extension.is_string()) gtk_file_filter_add_pattern(gtk_filter, ("*." + extension.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// Where every file dialog's answer arrives, whoever gave it: null when cancelled, else the
// picked path, or the list of them for a dialog of several files.
// Paths the person picked here may be read and written for the rest of the run.
void file_dialog_answered(ShellApp&, PageCall& call, const Json& answer) {
  // Remembered before the page gets the answer, so a call that uses the picked path right after
  // finds it already allowed.
  app::chosen_paths().remember_answer(answer);
  ok(call, answer);
}

// A file dialog on the screen, until its response; it never runs a loop of its own.
struct FileDialogRun {
  ShellApp* app;
  PageCall call;
  bool several;
  GtkFileChooserNative* dialog;
};

// The unique_ptr takes back the record handed to g_signal_connect, freeing it on every path out.
void on_file_dialog_response(GtkNativeDialog*, gint response, gpointer data) {
  std::unique_ptr<FileDialogRun> run(static_cast<FileDialogRun*>(data));
  Json answer = nullptr;
  // Any response but accept (cancel, closing the dialog) leaves the answer null.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(run->dialog));
    Json paths = Json::array();
    for (GSList* item = files; item; item = item->next) {
      // Each name is copied into the JSON array before the GLib string is freed.
      paths.push_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
    // A several-files dialog answers an array even for one pick; a single dialog answers the first
    // path, or null if the list came back empty.
    if (run->several) {
      answer = paths;
    } else if (!paths.empty()) {
      answer = paths[0];
    }
  }
  // Drops the reference from gtk_file_chooser_native_new; the record no longer touches the dialog
  // after this.
  g_object_unref(run->dialog);
  file_dialog_answered(*run->app, run->call, answer);
}

void file_dialog(ShellApp& app, PageCall& call, const Json& args, bool save) {
#ifdef QVL_TESTS
  // In test builds a preset answer skips the real dialog entirely.
  if (auto given = given_save_dialog_answer(app, save)) return file_dialog_answered(app, call, *given);
#endif
  bool directory = bool_arg(args, "directory");
  bool multiple = bool_arg(args, "multiple");
  // Saving wins over "directory": a save dialog with directory true still picks a file.
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(text_arg(args, "title").c_str(), parent_of(app, call),
                                                             action, save ? "保存" : "打开", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Several picks only for opening; a save dialog always returns one path.
  gtk_file_chooser_set_select_multiple(chooser, multiple && !save);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, args);
  std::string default_path = text_arg(args, "defaultPath");
  std::filesystem::path path(default_path);
  // For saving, "/home/a/notes.md" opens in /home/a with the name notes.md filled in; "notes.md"
  // only fills the name. A path ending in '/' has no filename and goes on to the folder test.
  if (save && !default_path.empty() && path.has_filename()) {
    if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else if (!default_path.empty() && names_folder(path)) {
    gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
  } else {
    // Left alone, the chooser shows its "Recent" view, where a typed path picks nothing.
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  }
  // The call moves into the record here; the dialog is shown without waiting, and the page is
  // answered from on_file_dialog_response.
  auto* run = new FileDialogRun{&app, std::move(call), multiple && !save, dialog};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Heap record for a message dialog, freed by its response handler.
struct MessageDialogRun {
  PageCall call;
  bool confirm;
};

void message_dialog(ShellApp& app, PageCall& call, const Json& args, bool confirm) {
  std::string kind = text_arg(args, "kind", "info");
  // Any kind other than "warning" or "error", missing included, shows as info.
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
  // A confirm dialog always shows the question icon with OK and Cancel, whatever the kind; the
  // "%s" format keeps a '%' in the message from being read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(app, call), GTK_DIALOG_MODAL, confirm ? GTK_MESSAGE_QUESTION : type,
                                             confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                             text_arg(args, "message").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), text_arg(args, "title", "Quorvel").c_str());
  auto* run = new MessageDialogRun{std::move(call), confirm};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) {
                     std::unique_ptr<MessageDialogRun> done(static_cast<MessageDialogRun*>(data));
                     gtk_widget_destroy(GTK_WIDGET(shown));
                     // Confirm answers true only for OK, false for Cancel or closing; a plain
                     // message answers null whatever the response.
                     ok(done->call, done->confirm ? Json(response == GTK_RESPONSE_OK) : Json(nullptr));
                   }),
                   run);
  gtk_widget_show(dialog);
}

void reveal_in_file_manager(PageCall& call, const Json& args) {
  std::string path = text_arg(args, "path");
  // Only a leading '/' is checked; the file manager is asked even for a path that does not exist.
  if (path.empty() || path[0] != '/') return refuse_call(call, kPathNotAbsolute);
  std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr), g_free);
  // g_filename_to_uri returns null for a path it cannot turn into a file URI.
  if (!uri) return refuse_call(call, "路径无法写成 URI");
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string text = error->message;
    g_error_free(error);
    return refuse_call(call, text);
  }
  // ShowItems takes a list of URIs and a startup id, passed empty; the call is asynchronous with a
  // 5000 ms timeout.
  const gchar* uris[] = {uri.get(), nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the PageCall moved to the heap below, so it is freed whether the call
        // succeeded or failed.
        std::unique_ptr<PageCall> waiting(static_cast<PageCall*>(data));
        GError* failure = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
        if (answer) g_variant_unref(answer);
        if (!failure) return ok(*waiting, nullptr);
        std::string text = failure->message;
        g_error_free(failure);
        refuse_call(*waiting, text);
      },
      new PageCall(std::move(call)));
  // Releases the reference g_bus_get_sync returned.
  g_object_unref(bus);
}

void print_page_to_pdf(ShellApp& app, PageCall& call, const Json& args) {
  AppWindow* window = app.window(call.window);
  std::string path = text_arg(args, "path");
  // The window is checked before the path, so a closed window is reported even when the path is
  // also bad.
  if (!window) return refuse_call(call, kWindowNotFound);
  if (path.empty() || path[0] != '/') return refuse_call(call, kPathNotAbsolute);
  // Only a copy of the answer function is captured, so the callback needs neither the window nor
  // the call to outlive this frame.
  print_to_pdf(window->view, path, *app.cache_folder, [answer = call.answer](std::expected<void, std::string> result) {
    if (result) return answer(true, "null");
    answer(false, app::failure_reply(core::text_fault(result.error())).json);
  });
}

void create_print_window(ShellApp& app, PageCall& call, const Json& args,
                         const PageBridge::CallHandler& on_call) {
  std::string label = text_arg(args, "label");
  std::string url = text_arg(args, "url", "print.html");
  // is_print_window decides which labels are print windows.
  if (!is_print_window(label)) return refuse_call(call, "打印窗口的标签必须以 print- 开头");
  if (app.window(label)) return refuse_call(call, "标签为 " + label + " 的窗口已经存在");
  // Only pages of our own set: a print window must never show a remote page with the
  // print window's rights.
  if (url.find(':') != std::string::npos || url.starts_with("//")) return refuse_call(call, "打印窗口只能打开程序自己的页面");
  // A bare "print.html" becomes "/print.html", the form load_page takes; any URL with a ':' (a
  // scheme) or a leading "//" was already refused.
  if (!url.starts_with('/')) url = "/" + url;
  AppWindow& window = create_app_window(app, label, text_arg(args, "title", "Quorvel"), on_call);
  load_page(window, url);
  show_app_window(window);
  // Answers as soon as the window is shown, before its page has finished loading.
  ok(call, nullptr);
}

}  // namespace

bool run_builtin(ShellApp& app, PageCall& call) {
  const std::string& name = call.name;
#ifdef QVL_TESTS
  // Test hooks run only when automation is on; otherwise the call answers false and goes on to the
  // program's commands.
  if (name.starts_with("test:")) return app.automation && run_test_hook(app, call);
#endif
  if (!name.starts_with("plugin:")) return false;
  // The permission check comes before the arguments are read. An unknown name refused here gets
  // the same not-found text as one that reaches the end.
  if (!builtin_allowed(call.window, name)) {
    refuse_call(call, is_builtin_command(name) ? not_allowed_text(name) : "Command " + name + " not found");
    return true;
  }
  // Empty arguments read as "{}"; unparsable JSON or a non-object such as "[1]" becomes an empty
  // object, so every handler can call find.
  auto parsed = core::read_json(call.args_json.empty() ? "{}" : call.args_json);
  Json args = parsed && parsed->is_object() ? *parsed : Json::object();

  if (name == "plugin:app|name") return ok(call, "Quorvel"), true;
  if (name == "plugin:app|version") return ok(call, std::string(core::kProgramVersion)), true;
  if (name == "plugin:app|identifier") return ok(call, "com.pellow.quorvel"), true;
  // Answered here with null and nothing else; the bridge keeps its own list of listened events
  // from its "listen" messages.
  if (name == "plugin:event|listen" || name == "plugin:event|unlisten") return ok(call, nullptr), true;
  if (name == "plugin:event|emit") {
    auto found = args.find("payload");
    // A missing payload is sent as null; emit_allowed sees both event and payload before anything
    // is sent to the windows.
    Json payload = found == args.end() ? Json(nullptr) : *found;
    std::string event = text_arg(args, "event");
    if (!emit_allowed(call.window, event, payload)) return refuse_call(call, not_allowed_text(name)), true;
    emit_to_all(app, event, core::compact_json(payload));
    return ok(call, nullptr), true;
  }
  if (name == "plugin:window|title" || name == "plugin:window|is_visible") {
    AppWindow* window = target_window(app, call, args);
    if (!window) return refuse_call(call, kWindowNotFound), true;
    if (name == "plugin:window|title") {
      const char* title = gtk_window_get_title(window->window);
      return ok(call, title ? title : ""), true;
    }
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->window));
    // A window counts as shown when it is visible and not minimized; before it has a GdkWindow
    // only visibility is checked.
    bool shown = gtk_widget_get_visible(GTK_WIDGET(window->window)) &&
                 !(gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED));
    return ok(call, shown), true;
  }
  // The new window's calls go to the same handler as every other window's.
  if (name == "plugin:window|create") return create_print_window(app, call, args, page_call_handler(app)), true;
  if (name.starts_with("plugin:window|")) {
    AppWindow* window = target_window(app, call, args);
    if (!window) return refuse_call(call, kWindowNotFound), true;
    GtkWindow* gtk_window = window->window;
    if (name == "plugin:window|show") gtk_widget_show(GTK_WIDGET(gtk_window));
    else if (name == "plugin:window|hide") gtk_widget_hide(GTK_WIDGET(gtk_window));
    else if (name == "plugin:window|set_focus") gtk_window_present(gtk_window);
    else if (name == "plugin:window|unminimize") gtk_window_deiconify(gtk_window);
    else if (name == "plugin:window|set_title") gtk_window_set_title(gtk_window, text_arg(args, "title").c_str());
    else if (name == "plugin:window|close") gtk_window_close(gtk_window);
    return ok(call, nullptr), true;
  }
  if (name == "plugin:opener|open_url") {
    if (!open_with_system(text_arg(args, "url"))) return refuse_call(call, "无法打开这个链接"), true;
    return ok(call, nullptr), true;
  }
  if (name == "plugin:opener|reveal_item_in_dir") return reveal_in_file_manager(call, args), true;
  if (name == "plugin:dialog|message") return message_dialog(app, call, args, false), true;
  if (name == "plugin:dialog|confirm") return message_dialog(app, call, args, true), true;
  if (name == "plugin:dialog|open") return file_dialog(app, call, args, false), true;
  if (name == "plugin:dialog|save") return file_dialog(app, call, args, true), true;
  if (name == "plugin:webview|print_to_pdf") return print_page_to_pdf(app, call, args), true;
  if (name == "plugin:draft|keep") {
    // A string path stores the draft with its text (empty when missing); any other path clears the
    // kept draft.
    if (auto path = args.find("path"); path != args.end() && path->is_string()) {
      app.page_draft = ShellApp::PageDraft{path->get<std::string>(), text_arg(args, "text")};
    } else {
      app.page_draft.reset();
    }
    return ok(call, nullptr), true;
  }
  if (name == "plugin:draft|take") {
    Json draft = nullptr;
    // Taking hands the draft over once: it is cleared, so a second take answers null.
    if (app.page_draft) draft = Json{{"path", app.page_draft->path}, {"text", app.page_draft->text}};
    app.page_draft.reset();
    return ok(call, draft), true;
  }
  if (run_clipboard_builtin(name, args, call)) return true;

  // Any "plugin:" name matching no handler ends here, so such calls never reach the program's
  // commands.
  refuse_call(call, "Command " + name + " not found");
  return true;
}

}  // namespace qvl::shell
