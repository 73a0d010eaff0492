#include "shell/run_app.h"

#include <iostream>

#include "agent_socket_path.h"
#include "shell/app_schemes.h"
#include "shell/app_windows.h"
#include "shell-core/asset_scope.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "base/program_version.h"
#include "shell/builtin_commands.h"
#include "shell-core/builtin_permissions.h"
#include "agent/agent_socket_server.h"
#include "agent/agent_state.h"
#include "vault/chosen_paths.h"
#include "program/app_context.h"
#include "end_process.h"
#include "gpu_render_node.h"
#include "shell-core/hand_over_message.h"
#include "shell/main_thread.h"
#include "shell-core/opened_file_paths.h"
#include "shell-core/opened_files_commands.h"
#include "shell/page_set.h"
#include "vault/print_pages.h"
#include "shell/program_commands.h"
#include "shell/quit_signals.h"
#include "program/register_commands.h"
#include "shell/shell_app.h"
#include "single_instance.h"
#include "shell/tray.h"

namespace qvl::shell {

ShellApp* g_app = nullptr;

namespace {

// Ends the process now through sys::end_process (streams flushed, the checked build's leak
// check, no exit-time teardown of the toolkit), once the single-instance listener has
// stopped its thread and removed its socket, which the process's end would leave behind.
[[noreturn]] void end_process_now(ShellApp& app, int status) {
  app.instance_guard.reset();
  sys::end_process(status);
}

constexpr const char* kMainTitle = "Quorvel · Quorvel";
constexpr guint kShowMainFallbackMs = 3000;
constexpr std::string_view kInstanceName = "com.pellow.quorvel";
// The windows' class, which the desktop entry names (StartupWMClass) so that docks and
// task bars tie the window to the entry.
constexpr const char* kWindowClass = "Quorvel";

std::filesystem::path working_folder() {
  std::error_code error;
  auto folder = std::filesystem::current_path(error);
  return error ? std::filesystem::path("/") : folder;
}

void forward_opened_files(ShellApp& app, const std::vector<std::string>& paths) {
  if (!paths.empty()) {
    for (const auto& path : paths) app::chosen_paths().remember(path);
    // Queued as well as sent: a page still loading takes them when it is ready.
    app.opened_files->queue(paths);
    core::Json payload = core::Json::array();
    for (const auto& path : paths) payload.push_back(path);
    emit_to_all(app, "open-file", core::compact_json(payload));
  }
  show_main_window(app);
}

void on_second_instance(ShellApp& app, const HandOver& hand_over) {
  assert_main_thread();
  forward_opened_files(app, opened_files_from_argv(hand_over.args, hand_over.working_folder));
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<ShellApp*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quorvel");
  webkit_application_info_set_version(info, core::kProgramVersionMajor, core::kProgramVersionMinor,
                                      core::kProgramVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     auto* shell = static_cast<ShellApp*>(d);
                     AppWindow* main = shell->window("main");
                     return main ? main->view : nullptr;
                   }),
                   app);
}

void set_window_icon(GtkWindow* window) {
  auto icon = page_file("/app-logo.png");
  if (!icon) return;
  GInputStream* stream = g_memory_input_stream_new_from_data(icon->data(), static_cast<gssize>(icon->size()), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  if (!pixbuf) return;
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

// The setup step, once the main window exists and before its page loads, so no command
// of the page can arrive before what it needs is there. Answers the program's context,
// made here once.
std::expected<app::AppContext, std::string> setup_app(ShellApp& app) {
  auto context = app::app_context_from_environment();
  if (!context) return std::unexpected(core::fault_to_string(context.error()));
  app.config_dir = context->config_folder.path();
  app.cache_folder = context->cache_folder;
  if (auto tray = create_tray(app); !tray) return std::unexpected(sys::describe(tray.error()));
  watch_quit_signals(app);
  app.handle->agent = app::new_agent_state(app.config_dir);
  auto opened = opened_files_from_args(app.args, working_folder());
  for (const auto& path : opened) app::chosen_paths().remember(path);
  app.opened_files->queue(opened);
  // Print pages are served from their own folder wherever the cache lies; a folder that
  // cannot be made now fails the print itself, with its reason.
  std::vector<std::filesystem::path> own_folders;
  if (auto print = app::print_folder(context->cache_folder)) own_folders.push_back(*print);
  app.asset_scope = asset_scope(app.config_dir, own_folders);
  return std::move(*context);
}

// The program's commands: the table's bodies, each subsystem's, and the shell's own. The
// application handle is whole before the dispatcher's threads start, and never written after.
std::expected<void, std::string> build_dispatcher(ShellApp& app, const app::AppContext& context) {
  auto registry = app::register_desktop_commands(context);
  if (!registry) return std::unexpected(registry.error());
  if (auto added = register_opened_files_commands(**registry, app.opened_files); !added) return added;
  app.handle->exit = [](int status) { post_to_main([status] { exit_app(*g_app, status); }); };
  // Agent requests reach the main page alone; a page still loading gets them once it listens.
  app.handle->emit_to_main = [](const std::string& event, const std::string& payload) -> std::expected<void, std::string> {
    post_to_main([event, payload] {
      if (AppWindow* main = g_app->window("main")) main->bridge->emit(event, payload);
    });
    return {};
  };
  app.dispatcher = std::make_unique<app::CommandDispatcher>(std::move(*registry));
  return {};
}

}  // namespace

PageBridge::CallHandler page_call_handler(ShellApp& app) {
  return [&app](PageCall call) {
    if (run_builtin(app, call)) return;
    if (!program_commands_allowed(call.window)) {
      return call.answer(false, app::failure_reply(core::text_fault(not_allowed_text(call.name))).json);
    }
    run_program_command(app, std::move(call));
  };
}

void emit_to_all(ShellApp& app, const std::string& event, const std::string& payload) {
  assert_main_thread();
  for (auto& [label, window] : app.windows) window.bridge->emit(event, payload);
}

void show_main_window(ShellApp& app) {
  assert_main_thread();
  AppWindow* main = app.window("main");
  if (!main) return;
  gtk_widget_show(GTK_WIDGET(main->window));
  gtk_window_deiconify(main->window);
  gtk_window_present(main->window);
}

void exit_app(ShellApp& app, int status) {
  assert_main_thread();
  app.exit_status = status;
  gtk_main_quit();
}

int run_app(std::vector<std::string> args) {
  mark_main_thread();
  static ShellApp app;
  g_app = &app;
  app.args = std::move(args);
  for (const auto& arg : app.args) {
    if (arg == "--automation") app.automation = true;
  }

  // One instance per user, unless a configuration folder of its own is named: a second
  // launch hands over its files and ends before it opens anything.
  if (!g_getenv("QVL_CONFIG_DIR")) {
    auto folder = sys::agent_socket_folder();
    if (folder) {
      auto message = encode_hand_over({working_folder().native(), app.args});
      auto start = sys::InstanceStart::begin(*folder, kInstanceName, message);
      if (start && start->handed_over) return 0;
      if (start && start->first) app.instance_guard.emplace(std::move(*start->first));
    }
  }

  // Without a GPU render node every OpenGL context is drawn by the CPU (a virtual machine,
  // a remote or virtual display). WebKit's own CPU drawing is then faster than emulated
  // GPU drawing, and the display's GL driver need not even load at start, so the program
  // starts without GL there and WebKit draws the page without compositing: emulated
  // compositing set up at start is a tenth of a second of the cold start, and drawing
  // through it is no quicker. A setting of the user's own is left as it is.
  if (!sys::has_gpu_render_node()) {
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  }
  g_set_prgname("quorvel");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "Failed to setup app: 无法打开显示" << std::endl;
    end_process_now(app, 1);
  }
  // After the toolkit's start, which sets a class of its own over whatever was given
  // before (and drops that one without freeing it).
  gdk_set_program_class(kWindowClass);
  app.context = webkit_web_context_new();
  register_app_schemes(app);
  if (app.automation) {
    webkit_web_context_set_automation_allowed(app.context, TRUE);
    g_signal_connect(app.context, "automation-started", G_CALLBACK(on_automation_started), &app);
  }

  AppWindow& main = create_app_window(app, "main", kMainTitle, page_call_handler(app));
  // The page starts loading now, so WebKit's processes start while the setup step runs;
  // none of its calls can come before that step has succeeded, as the page's calls reach
  // the program only through the event loop, which runs after it. The window stays off the
  // screen until the page asks for it once whole ("plugin:window|show"): mapped at once, it
  // would be drawn and redrawn while the page builds itself, which puts the first note
  // later. A page that never asks is shown all the same.
  load_page(main, "/index.html");
  g_timeout_add(
      kShowMainFallbackMs,
      +[](gpointer) -> gboolean {
        if (AppWindow* window = g_app->window("main"); window && !window->shown_once) show_main_window(*g_app);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  set_window_icon(main.window);

  auto context = setup_app(app);
  std::expected<void, std::string> setup =
      context ? build_dispatcher(app, *context) : std::expected<void, std::string>(std::unexpected(context.error()));
  if (!setup) {
    std::cerr << "Failed to setup app: " << setup.error() << std::endl;
    end_process_now(app, 1);
  }
  // Its own failures go to standard error; the program runs on without the channel.
  app.agent_server = app::run_agent_socket_server(app.handle);
  if (app.instance_guard) {
    app.instance_guard->serve(kMaxHandOverBytes, [](std::string message) {
      auto hand_over = decode_hand_over(message);
      if (!hand_over) return;
      post_to_main([hand_over = std::move(*hand_over)] { on_second_instance(*g_app, hand_over); });
    });
  }
  gtk_main();
  end_process_now(app, app.exit_status);
}

}  // namespace qvl::shell
