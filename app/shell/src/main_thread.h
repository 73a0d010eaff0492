#pragma once

#include <functional>

namespace qvl::shell {

// Runs `work` on the GTK main thread, later (never inside the caller's frame), whatever
// thread asks. Everything that touches GTK or WebKit after start-up goes through here.
void post_to_main(std::function<void()> work);

}  // namespace qvl::shell
