/*
 * Hands work to GLib's default main context as a one-shot idle source. The destroy notify frees
 * the boxed function once it has run.
 */
#include "main_thread.h"

#include <glib.h>

namespace qvl::shell {

void post_to_main(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace qvl::shell
