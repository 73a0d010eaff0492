#include "shell/app_main.h"

#include <gtk/gtk.h>

#include <iostream>
#include <string>
#include <vector>

#include "shell/run_app.h"
#include "self_executable.h"
#include "shell-core/start_refusal.h"

namespace qvl::shell {
namespace {

// A message box when a display opens, else the text on standard error.
void show_refusal() {
  if (gtk_init_check(nullptr, nullptr)) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                               std::string(kStartRefusalMessage).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(kStartRefusalCaption).c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return;
  }
  std::cerr << kStartRefusalCaption << ": " << kStartRefusalMessage << std::endl;
}

}  // namespace

int app_main(int argc, char** argv) {
  std::optional<std::filesystem::path> executable;
  if (auto path = sys::self_executable_path()) executable = *path;
  if (start_refused(executable)) {
    show_refusal();
    // A refused start is a failure to whoever started the program (a script, a desktop).
    return 1;
  }
  return run_app(std::vector<std::string>(argv, argv + argc));
}

}  // namespace qvl::shell
