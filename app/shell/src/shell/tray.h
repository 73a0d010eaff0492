#pragma once

#include <string>

#include "os_error.h"
#include "shell/shell_app.h"

namespace qvl::shell {

// The tray icon "main" with its menu: "显示窗口", a separator, "退出". Ayatana gives a
// menu only (no click on the icon itself reaches the program).
sys::SysResult<void> create_tray(ShellApp& app);

// What a menu item does: "show" raises "main"; "quit" asks the page to save and quit
// ("app://prepare-exit"); the program ends only when the page calls exit_app.
void on_tray_menu_event(ShellApp& app, const std::string& id);

}  // namespace qvl::shell
