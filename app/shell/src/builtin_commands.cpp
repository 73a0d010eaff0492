/*
 * Carries out, on the GTK side, the built-in page commands named plugin: and, in automation
 * sessions, test:. run_builtin checks the calling window's permission, parses the JSON arguments
 * and branches by name. Its helpers open file and message dialogs, reveal a file over D-Bus, print
 * to PDF and open print windows. Each handled call is answered through PageCall::answer with JSON
 * text, either at once or from a callback. Dialogs block until the person answers, and automation
 * queues save answers on the app so tests need no real dialog.
 */
#include "builtin_commands.h"

#include <gio/gio.h>

#include <memory>

#include "app_windows.h"
#include "base/json.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "builtin_permissions.h"
#include "chosen_paths.h"
#include "print_to_pdf.h"
#include "tray.h"

namespace qvl::shell {
namespace {

using core::Json;

// Every reply is compact JSON text; a failure sends its message as a JSON string, so the page
// receives it quoted.
void ok(PageCall& call, const Json& value) { call.answer(true, core::compact_json(value)); }
void fail(PageCall& call, const std::string& text) { call.answer(false, core::compact_json(Json(text))); }

// Answers the fallback when the key is missing or not a string, so an argument of the wrong type
// acts as if absent.
std::string text_arg(const Json& args, const char* key, const std::string& fallback = {}) {
  auto found = args.find(key);
  return found != args.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// False unless the key holds a JSON true; a string "true" or a number counts as false.
bool bool_arg(const Json& args, const char* key) {
  auto found = args.find(key);
  return found != args.end() && found->is_boolean() && found->get<bool>();
}

// The label argument picks the window, and the calling window is used when it is missing; null
// when no window has that label.
AppWindow* target_window(ShellApp& app, const PageCall& call, const Json& args) {
  return app.window(text_arg(args, "label", call.window));
}

GtkWindow* parent_of(ShellApp& app, const PageCall& call) {
  AppWindow* window = app.window(call.window);
  return window ? window->window : nullptr;
}

// Each filter object becomes a GTK filter named by its name and matching "*.ext" for each string
// extension; other entries are skipped.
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

void file_dialog(ShellApp& app, PageCall& call, const Json& args, bool save) {
  // In automation a queued answer replaces the save dialog. An empty path answers null as a cancel
  // would, any other is answered as chosen, and both are passed to chosen_paths like a real
  // answer.
  if (save && app.automation && !app.save_dialog_answers.empty()) {
    std::string answer = std::move(app.save_dialog_answers.front());
    app.save_dialog_answers.pop_front();
    Json reply = answer.empty() ? Json(nullptr) : Json(answer);
    app::chosen_paths().remember_answer(reply);
    return ok(call, reply);
  }
  bool directory = bool_arg(args, "directory");
  bool multiple = bool_arg(args, "multiple");
  // Save wins over directory, so a save call never opens a folder picker; several files are
  // allowed only when opening.
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(text_arg(args, "title").c_str(), parent_of(app, call),
                                                             action, save ? "保存" : "打开", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple && !save);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, args);
  std::string default_path = text_arg(args, "defaultPath");
  if (!default_path.empty()) {
    std::filesystem::path path(default_path);
    // For a save with a file name, folder and name go apart: /v/notes/a.md opens /v/notes with
    // a.md filled in. Otherwise the whole path is taken as the folder to show.
    if (save && path.has_filename()) {
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else {
      gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    }
  }
  Json answer = nullptr;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Each filename GTK returns is copied into the JSON array and freed, then the list itself is
    // freed.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    Json paths = Json::array();
    for (GSList* item = files; item; item = item->next) {
      paths.push_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
    // A multiple open answers the array, possibly empty; other dialogs answer the first path, or
    // null when cancelled or nothing came back.
    if (multiple && !save) {
      answer = paths;
    } else if (!paths.empty()) {
      answer = paths[0];
    }
  }
  g_object_unref(dialog);
  app::chosen_paths().remember_answer(answer);
  ok(call, answer);
}

// An unknown kind falls back to info. A confirm ignores kind and asks with OK and Cancel,
// answering true only on OK; a message answers null.
void message_dialog(ShellApp& app, PageCall& call, const Json& args, bool confirm) {
  std::string kind = text_arg(args, "kind", "info");
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(app, call), GTK_DIALOG_MODAL, confirm ? GTK_MESSAGE_QUESTION : type,
                                             confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                             text_arg(args, "message").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), text_arg(args, "title", "Quorvel").c_str());
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  ok(call, confirm ? Json(response == GTK_RESPONSE_OK) : Json(nullptr));
}

void reveal_in_file_manager(PageCall& call, const Json& args) {
  std::string path = text_arg(args, "path");
  // Only absolute paths pass, since g_filename_to_uri cannot name a relative one.
  if (path.empty() || path[0] != '/') return fail(call, "path must be absolute");
  std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr), g_free);
  if (!uri) return fail(call, "path cannot be named as a URI");
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    const gchar* uris[] = {uri.get(), nullptr};
    // Asks the session's file manager over D-Bus to show the item, waiting at most 5000 ms; an
    // error from connecting or from the call becomes the failure text.
    GVariant* answer =
        g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (answer) g_variant_unref(answer);
    g_object_unref(bus);
  }
  if (error) {
    std::string text = error->message;
    g_error_free(error);
    return fail(call, text);
  }
  ok(call, nullptr);
}

void print_page_to_pdf(ShellApp& app, PageCall& call, const Json& args) {
  AppWindow* window = app.window(call.window);
  std::string path = text_arg(args, "path");
  if (!window) return fail(call, "window not found");
  if (path.empty() || path[0] != '/') return fail(call, "path must be absolute");
  // The answer function is captured by value because the reply comes later from the callback;
  // success answers JSON null.
  print_to_pdf(window->view, path, [answer = call.answer](std::expected<void, std::string> result) {
    if (result) return answer(true, "null");
    answer(false, core::compact_json(Json(result.error())));
  });
}

void create_print_window(ShellApp& app, PageCall& call, const Json& args,
                         const PageBridge::CallHandler& on_call) {
  std::string label = text_arg(args, "label");
  std::string url = text_arg(args, "url", "print.html");
  // The label must pass is_print_window and be unused, so this command cannot make a window under
  // any other label or replace an existing one.
  if (!is_print_window(label)) return fail(call, "window label must begin with print-");
  if (app.window(label)) return fail(call, "a window with the label " + label + " already exists");
  // Only pages of our own set: a print window must never show a remote page with the
  // print window's rights.
  if (url.find(':') != std::string::npos || url.starts_with("//")) return fail(call, "url must be a page of the program");
  if (!url.starts_with('/')) url = "/" + url;
  // The new window answers page calls through the same handler as the others, then loads the path
  // and is shown.
  AppWindow& window = create_app_window(app, label, text_arg(args, "title", "Quorvel"), on_call);
  load_page(window, url);
  show_app_window(window);
  ok(call, nullptr);
}

}  // namespace

// Answers false when the name is not a built-in, so the caller can look it up elsewhere; test:
// names count only in automation. When it answers true, the call has been answered or will be from
// a callback.
bool run_builtin(ShellApp& app, PageCall& call) {
  const std::string& name = call.name;
  bool test_hook = name.starts_with("test:");
  if (!name.starts_with("plugin:") && !test_hook) return false;
  if (test_hook && !app.automation) return false;
  // A refused name that is a known built-in gets the ACL text; any other plugin: name reads as not
  // found.
  if (!test_hook && !builtin_allowed(call.window, name)) {
    fail(call, is_builtin_command(name) ? not_allowed_text(name) : "Command " + name + " not found");
    return true;
  }
  // Empty, unparsable or non-object arguments become an empty object, so every lookup below reads
  // a missing key as its fallback.
  auto parsed = core::read_json(call.args_json.empty() ? "{}" : call.args_json);
  Json args = parsed && parsed->is_object() ? *parsed : Json::object();

  if (name == "plugin:app|name") return ok(call, "Quorvel"), true;
  if (name == "plugin:app|version") return ok(call, "1.4.3"), true;
  if (name == "plugin:app|identifier") return ok(call, "com.pellow.quorvel"), true;
  if (name == "plugin:event|listen" || name == "plugin:event|unlisten") return ok(call, nullptr), true;
  if (name == "plugin:event|emit") {
    auto payload = args.find("payload");
    // A missing payload is emitted as JSON null, to every window through emit_to_all.
    emit_to_all(app, text_arg(args, "event"), core::compact_json(payload == args.end() ? Json(nullptr) : *payload));
    return ok(call, nullptr), true;
  }
  if (name == "plugin:window|title" || name == "plugin:window|is_visible") {
    AppWindow* window = target_window(app, call, args);
    if (!window) return fail(call, "window not found"), true;
    if (name == "plugin:window|title") {
      const char* title = gtk_window_get_title(window->window);
      return ok(call, title ? title : ""), true;
    }
    // Visible means shown and not iconified; a window without a GdkWindow counts by its visible
    // flag alone.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->window));
    bool shown = gtk_widget_get_visible(GTK_WIDGET(window->window)) &&
                 !(gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED));
    return ok(call, shown), true;
  }
  if (name == "plugin:window|create") return create_print_window(app, call, args, page_call_handler(app)), true;
  // The remaining window| names act on the target window; a name none of them matches does nothing
  // yet answers success.
  if (name.starts_with("plugin:window|")) {
    AppWindow* window = target_window(app, call, args);
    if (!window) return fail(call, "window not found"), true;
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
    if (!open_with_system(text_arg(args, "url"))) return fail(call, "url cannot be opened"), true;
    return ok(call, nullptr), true;
  }
  if (name == "plugin:opener|reveal_item_in_dir") return reveal_in_file_manager(call, args), true;
  if (name == "plugin:dialog|message") return message_dialog(app, call, args, false), true;
  if (name == "plugin:dialog|confirm") return message_dialog(app, call, args, true), true;
  if (name == "plugin:dialog|open") return file_dialog(app, call, args, false), true;
  if (name == "plugin:dialog|save") return file_dialog(app, call, args, true), true;
  if (name == "plugin:webview|print_to_pdf") return print_page_to_pdf(app, call, args), true;

  // Test hooks: what a person does outside the page, for an automation session.
  if (name == "test:tray|activate") {
    on_tray_menu_event(app, text_arg(args, "id"));
    return ok(call, nullptr), true;
  }
  // The path the next save dialog answers; an empty one answers as a cancelled dialog.
  if (name == "test:dialog|answer_save") {
    app.save_dialog_answers.push_back(text_arg(args, "path"));
    return ok(call, nullptr), true;
  }
  // gtk_window_close sends the same close request the window manager's button would, so the
  // window's close handling runs.
  if (name == "test:window|request_close") {
    AppWindow* window = target_window(app, call, args);
    if (!window) return fail(call, "window not found"), true;
    gtk_window_close(window->window);
    return ok(call, nullptr), true;
  }
  // Reached by an allowed plugin: name or a test: name that no branch above handles.
  fail(call, "Command " + name + " not found");
  return true;
}

}  // namespace qvl::shell
