#pragma once

#include <string>

#include "shell/page_bridge.h"
#include "shell/shell_app.h"

namespace qvl::shell {

// Creates the window `label` with its web view and bridge, not yet loaded. "main" is
// 1200 × 800 with a minimum of 800 × 500; print windows take their size from the page.
// Files dropped on a window from outside reach its page as "app://file-drop" with
// {"paths": [absolute paths], "position": {"x", "y"}} (view coordinates).
AppWindow& create_app_window(ShellApp& app, const std::string& label, const std::string& title,
                             PageBridge::CallHandler on_call);

// Loads `path` of the page set ("/index.html") into the window. The window itself is
// mapped by show_app_window; its view is shown already, so the page lays out at the
// window's size once it appears.
void load_page(AppWindow& window, const std::string& path);

// Maps the window, raises it and gives it the focus.
void show_app_window(AppWindow& window);

// Whether a link click goes to the system's handler instead of the page: the primary
// button without Meta or Alt, on a "_blank" link or with Ctrl or Shift held, to an http,
// https, mailto or tel URL.
bool opens_outside(const std::string& uri, guint button, guint modifiers, bool new_window);

// Opens `uri` with the user's default handler for its scheme.
bool open_with_system(const std::string& uri);

}  // namespace qvl::shell
