#pragma once

#include "base/json.h"

namespace qvl::server {

// The twenty note tools the server offers, as the `tools` array of a tools/list answer:
// each descriptor holds `name`, `description`, `inputSchema` and `annotations`, in the
// fixed catalogue order. The listing is the same whatever the user has granted and
// whether the desktop program runs: it only describes the tools, and a tools/call is
// never checked against it. Built anew on each call; cannot fail.
core::Json tool_catalogue();

}  // namespace qvl::server
