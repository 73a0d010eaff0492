/*
 * Turns SIGTERM and SIGHUP into the tray's quit request through main-loop signal sources: the
 * first asks the page to quit, and any later one exits with 128 plus the signal number.
 */
#include "shell/quit_signals.h"

#include <glib-unix.h>

#include <csignal>

#include "shell/tray.h"

namespace qvl::shell {
namespace {

struct QuitSignal {
  ShellApp* app;
  int number;
};

// Shared by both signals, so a SIGHUP after a SIGTERM also exits at once.
bool g_quit_asked = false;

gboolean on_quit_signal(gpointer data) {
  auto* signal = static_cast<QuitSignal*>(data);
  if (g_quit_asked) {
    exit_app(*signal->app, 128 + signal->number);
  } else {
    g_quit_asked = true;
    on_tray_menu_event(*signal->app, "quit");
  }
  // The source stays, so a second signal still reaches this handler.
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_quit_signals(ShellApp& app) {
  for (int number : {SIGTERM, SIGHUP}) {
    g_unix_signal_add(number, on_quit_signal, new QuitSignal{&app, number});
  }
}

}  // namespace qvl::shell
