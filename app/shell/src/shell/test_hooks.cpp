#include "shell/test_hooks.h"

#include <glib.h>

#include <memory>
#include <string>

#include "shell/app_windows.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "commands/command_request.h"
#include "shell/tray.h"

namespace qvl::shell {
namespace {

using core::Json;

std::string text_arg(const Json& args, const char* key) {
  auto found = args.find(key);
  return found != args.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void ok(PageCall& call, const Json& value) { call.answer(true, core::compact_json(value)); }

// Answers `call` after `ms`, whatever became of its page or window meanwhile: the late
// answer of a stalled command.
void answer_late(PageCall& call, const Json& args) {
  auto ms = args.find("ms");
  guint delay = ms != args.end() && ms->is_number_unsigned() ? ms->get<guint>() : 0;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay,
      +[](gpointer data) -> gboolean {
        ok(*static_cast<PageCall*>(data), "late");
        return G_SOURCE_REMOVE;
      },
      new PageCall(std::move(call)), +[](gpointer data) { delete static_cast<PageCall*>(data); });
}

// Bytes in hexadecimal.
template <class Bytes>
std::string hex_of(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (auto byte : bytes) {
    hex.push_back(kDigits[static_cast<unsigned char>(byte) >> 4]);
    hex.push_back(kDigits[static_cast<unsigned char>(byte) & 15]);
  }
  return hex;
}

// What reached the program of a call's payload: raw bytes (in hexadecimal) or JSON text,
// and the byte arguments sent beside that text, where there are any.
void echo_payload(PageCall& call) {
  Json echoed{{"raw", call.raw}, {"hex", hex_of(call.bytes)}, {"args", call.args_json}};
  if (!call.byte_arguments.empty()) {
    Json& beside = echoed["byteArgs"] = Json::object();
    for (const auto& [key, bytes] : call.byte_arguments) beside[key] = hex_of(bytes);
  }
  ok(call, echoed);
}

// The dialog titled `title` that is on the screen, or null.
GtkDialog* shown_dialog(const std::string& title) {
  GList* windows = gtk_window_list_toplevels();
  GtkDialog* found = nullptr;
  for (GList* item = windows; item && !found; item = item->next) {
    const char* shown = gtk_window_get_title(GTK_WINDOW(item->data));
    if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)) && shown && title == shown) {
      found = GTK_DIALOG(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

// Presses the button "ok", "accept" (a file chooser's 打开 or 保存) or "cancel" of the open
// dialog titled `title`, as a person would; without a button, only tells whether that
// dialog is on the screen.
bool respond_to_dialog(const Json& args) {
  std::string button = text_arg(args, "button");
  GtkDialog* found = shown_dialog(text_arg(args, "title"));
  if (found && !button.empty()) {
    gtk_dialog_response(found, button == "cancel"   ? GTK_RESPONSE_CANCEL
                               : button == "accept" ? GTK_RESPONSE_ACCEPT
                                                    : GTK_RESPONSE_OK);
  }
  return found != nullptr;
}

// The folder the open file chooser titled `title` shows: null where it shows none (its
// "Recent" view), false while no such chooser is on the screen.
Json chooser_folder(const Json& args) {
  GtkDialog* found = shown_dialog(text_arg(args, "title"));
  if (!found || !GTK_IS_FILE_CHOOSER(found)) return false;
  std::unique_ptr<gchar, decltype(&g_free)> folder(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(found)), g_free);
  return folder ? Json(folder.get()) : Json(nullptr);
}

}  // namespace

bool run_test_hook(ShellApp& app, PageCall& call) {
  const std::string& name = call.name;
  auto parsed = core::read_json(call.args_json.empty() ? "{}" : call.args_json);
  Json args = parsed && parsed->is_object() ? *parsed : Json::object();
  if (name == "test:tray|activate") {
    on_tray_menu_event(app, text_arg(args, "id"));
    return ok(call, nullptr), true;
  }
  // The path the next save dialog answers; an empty one answers as a cancelled dialog.
  if (name == "test:dialog|answer_save") {
    app.save_dialog_answers.push_back(text_arg(args, "path"));
    return ok(call, nullptr), true;
  }
  if (name == "test:dialog|respond") return ok(call, respond_to_dialog(args)), true;
  if (name == "test:dialog|folder") return ok(call, chooser_folder(args)), true;
  if (name == "test:window|request_close") {
    AppWindow* window = app.window(text_arg(args, "label").empty() ? call.window : text_arg(args, "label"));
    if (!window) return call.answer(false, app::failure_reply(core::text_fault("找不到这个窗口")).json), true;
    gtk_window_close(window->window);
    return ok(call, nullptr), true;
  }
  if (name == "test:bridge|answer_late") return answer_late(call, args), true;
  if (name == "test:bridge|echo") return echo_payload(call), true;
  return false;
}

std::optional<Json> given_save_dialog_answer(ShellApp& app, bool save) {
  if (!save || !app.automation || app.save_dialog_answers.empty()) return std::nullopt;
  std::string answer = std::move(app.save_dialog_answers.front());
  app.save_dialog_answers.pop_front();
  return answer.empty() ? Json(nullptr) : Json(answer);
}

}  // namespace qvl::shell
