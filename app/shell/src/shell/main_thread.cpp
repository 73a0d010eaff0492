/*
 * Confines GTK work to one thread: post_to_main boxes any function into a one-shot idle source on
 * the GLib main loop, while mark_main_thread records the thread that assert_main_thread then
 * checks against.
 */
#include "shell/main_thread.h"

#include <glib.h>

#include <cassert>
#include <thread>

namespace qvl::shell {
namespace {

std::thread::id g_main_thread;

}  // namespace

void post_to_main(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // The source runs once; the destroy callback then deletes the boxed function.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void mark_main_thread() { g_main_thread = std::this_thread::get_id(); }

// Before mark_main_thread runs, the stored id is a default one that matches no thread.
void assert_main_thread() { assert(std::this_thread::get_id() == g_main_thread && "GTK work off the main thread"); }

}  // namespace qvl::shell
