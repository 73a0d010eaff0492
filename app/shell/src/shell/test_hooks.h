#pragma once

#include <optional>

#include "base/json.h"
#include "shell/page_bridge.h"
#include "shell/shell_app.h"

// Built only into the test build: what a person does outside the page (the tray, a
// dialog's buttons, the window manager), and calls that make the bridge's hard cases
// happen on demand, for an automation session.
namespace qvl::shell {

// Runs the test hook `call` names ("test:..."); false when there is none of that name.
bool run_test_hook(ShellApp& app, PageCall& call);

// The answer an automation session gave beforehand for the next save dialog, if any.
std::optional<core::Json> given_save_dialog_answer(ShellApp& app, bool save);

}  // namespace qvl::shell
