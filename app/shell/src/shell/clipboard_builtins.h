#pragma once

#include <string>

#include "base/json.h"
#include "shell/page_bridge.h"

namespace qvl::shell {

// The system clipboard for the page, where the web view's own clipboard cannot reach:
// "plugin:clipboard|write_html" offers `html` as "text/html" and `text` as plain text
// together; "plugin:clipboard|read_image" answers the clipboard's PNG or JPEG image as
// {"type", "base64"}, or null when it holds neither. Both answer on the GTK main thread
// without waiting on it. Answers false when `name` is no clipboard built-in.
bool run_clipboard_builtin(const std::string& name, const core::Json& args, PageCall& call);

}  // namespace qvl::shell
