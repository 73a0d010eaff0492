#pragma once

#include <functional>

namespace qvl::shell {

// Runs `work` on the GTK main thread, later (never inside the caller's frame), whatever
// thread asks. Everything that touches GTK or WebKit after start-up goes through here.
void post_to_main(std::function<void()> work);

// Takes the calling thread as the GTK main thread; the program's entry calls it first.
void mark_main_thread();

// Stops a debug build at once when called off the main thread: code that touches GTK,
// WebKit or the windows' state says so with this (a release build checks nothing).
void assert_main_thread();

}  // namespace qvl::shell
