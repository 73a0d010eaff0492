#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_socket_server.h"
#include "shell-core/asset_scope.h"
#include "settings/cache_folder.h"
#include "commands/command_dispatcher.h"
#include "commands/command_request.h"
#include "shell-core/opened_files_state.h"
#include "single_instance.h"

namespace qvl::shell {

class PageBridge;

// One window of the program and its page: "main", or a print preview "print-*".
struct AppWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<PageBridge> bridge;
  // Whether the window has appeared on the screen at least once.
  bool shown_once = false;
};

// Everything the shell keeps for the life of the process. Lives on the main thread.
struct ShellApp {
  std::vector<std::string> args;
  bool automation = false;
  std::filesystem::path config_dir;
  // The program's private cache folder, as the context named it; set first in setup.
  std::optional<app::CacheFolder> cache_folder;
  std::shared_ptr<OpenedFilesState> opened_files = std::make_shared<OpenedFilesState>();
  // The program's own commands and what their bodies reach; the handle's agent state
  // exists once setup has run, before the page loads.
  std::shared_ptr<app::AppHandle> handle = std::make_shared<app::AppHandle>();
  std::unique_ptr<app::CommandDispatcher> dispatcher;
  // Serves the tool server's calls on threads of its own; none when it could not start.
  std::unique_ptr<app::AgentSocketServer> agent_server;
  std::optional<sys::InstanceListener> instance_guard;
  WebKitWebContext* context = nullptr;
  std::map<std::string, AppWindow> windows;
  GtkWidget* tray_menu = nullptr;
  GObject* tray = nullptr;
  // Fixed once setup has run; the open vault is added to it at each request.
  AssetScope asset_scope;
  int exit_status = 0;
  // The main page's unsaved text (its note's path and the text), kept here because the
  // program outlives its page's process: a page loaded again after that process died takes
  // it back instead of losing what was typed.
  struct PageDraft {
    std::string path;
    std::string text;
  };
  std::optional<PageDraft> page_draft;
#ifdef QVL_TESTS
  // An automation session's answers to the next save dialogs, taken in order instead of
  // showing the dialog: a virtual display has nobody to pick a file.
  std::deque<std::string> save_dialog_answers;
#endif

  AppWindow* window(const std::string& label) {
    auto found = windows.find(label);
    return found == windows.end() ? nullptr : &found->second;
  }
};

// Sends `event` with the JSON `payload` to the page of every window.
void emit_to_all(ShellApp& app, const std::string& event, const std::string& payload);

// Shows, unminimises and focuses "main", ignoring each step's failure; nothing without it.
void show_main_window(ShellApp& app);

// Ends the event loop; the process then exits with `status`.
void exit_app(ShellApp& app, int status);

}  // namespace qvl::shell
