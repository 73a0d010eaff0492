/*
 * Builds the program's GTK windows, each a web view with its own content manager and page bridge,
 * stored in app.windows under a label. It also wires the signals that keep pages confined.
 * Navigation policy sends outside links to the system handler and blocks page-made windows.
 * Closing hides or iconifies the main window and erases the others, while load starts and web
 * process crashes reset the bridge's listen state. Files dropped from other programs reach the
 * page as paths. A WindowContext owned by the GTK window carries the app and label to every
 * handler, which looks its window up by label again.
 */
#include "shell/app_windows.h"

#include <gio/gio.h>

#include <string>

#include "shell/app_schemes.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "shell-core/builtin_permissions.h"
#include "vault/chosen_paths.h"
#include "shell/status_notifier_host.h"
#include "shell-core/window_navigation.h"

namespace qvl::shell {
namespace {

// Holds the label rather than the AppWindow, so a handler finds nothing to do once the entry is
// erased.
struct WindowContext {
  ShellApp* app;
  std::string label;
};

// Case-insensitive prefix test. Only these four schemes are ever handed to the system.
bool outside_scheme(const std::string& uri) {
  for (const char* scheme : {"http:", "https:", "mailto:", "tel:"}) {
    if (g_ascii_strncasecmp(uri.c_str(), scheme, std::char_traits<char>::length(scheme)) == 0) return true;
  }
  return false;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // Other decisions, such as responses, keep WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  bool clicked = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // A left click with Ctrl or Shift, or one asking for a new window, on an outside link opens in
  // the system's handler instead of the page.
  if (clicked && opens_outside(uri, webkit_navigation_action_get_mouse_button(action),
                               webkit_navigation_action_get_modifiers(action), new_window)) {
    webkit_policy_decision_ignore(decision);
    open_with_system(uri);
    return TRUE;
  }
  // The page opens no windows of its own: print windows come from the window built-in.
  if (new_window) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The current URI may be null before the first load, in which case an empty string is passed.
  const char* current = webkit_web_view_get_uri(view);
  // Marks navigations the person caused by clicking a link or submitting a form.
  bool followed = clicked || kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                  kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  if (!navigation_allowed(uri, current ? current : "", followed)) {
    webkit_policy_decision_ignore(decision);
    // What the person asked for still opens, in the system's browser; what a script asked
    // for by itself does not.
    if (clicked || webkit_navigation_action_is_user_gesture(action)) open_with_system(uri);
    return TRUE;
  }
  // An allowed navigation is left to WebKit's default handling.
  return FALSE;
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  ShellApp& app = *context->app;
  if (context->label != "main") {
    // A print window is done once closed; keeping it hidden would only pile up pages.
    app.windows.erase(context->label);
    return FALSE;
  }
  // Every window's page hears of the hide before the window goes.
  emit_to_all(app, "app://window-hide", "null");
  // Keeps the widget alive until the asynchronous answer arrives; the callback drops this
  // reference.
  g_object_ref(widget);
  ask_status_notifier_host([widget](bool present) {
    if (present) {
      gtk_widget_hide(widget);
    } else {
      // With no tray to bring it back, a hidden window would be lost for good.
      gtk_window_iconify(GTK_WINDOW(widget));
    }
    g_object_unref(widget);
  });
  // TRUE stops the default handler, so closing never destroys the main window.
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  // The reloaded page starts without listeners, so the bridge forgets them while queued payloads
  // wait for the new page.
  if (auto* window = context->app->window(context->label)) window->bridge->page_reset();
  // A crashed page would leave no way to quit; load it again.
  webkit_web_view_reload(view);
}

void on_map(GtkWidget*, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  // Records that the window has been mapped at least once.
  if (auto* window = context->app->window(context->label)) window->shown_once = true;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* context = static_cast<WindowContext*>(data);
  // Only the start of a load matters: from then on the old page's listeners are gone.
  if (event != WEBKIT_LOAD_STARTED) return;
  if (auto* window = context->app->window(context->label)) window->bridge->page_reset();
}

// Files dragged in from outside the program are the shell's, not the page's: the page
// gets their absolute paths in "app://file-drop", which a web page's own drop event
// cannot give. A drag that starts inside the program (text or an image moved in the
// editor) stays the web view's.
bool outside_file_drag(GdkDragContext* drag) {
  // A source widget exists only when the drag started inside this program.
  if (gtk_drag_get_source_widget(drag)) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* target = gdk_drag_context_list_targets(drag); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer) {
  if (!outside_file_drag(drag)) return FALSE;
  // Claims the drag as a copy and returns TRUE so the web view does not treat it as its own.
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time, gpointer) {
  if (!outside_file_drag(drag)) return FALSE;
  // Asks for the URI list. The data comes back in on_drag_data_received.
  gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, GtkSelectionData* data, guint,
                           guint time, gpointer user_data) {
  if (!outside_file_drag(drag)) return;
  // Keeps the web view's own handler from also taking the data.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto* context = static_cast<WindowContext*>(user_data);
  core::Json paths = core::Json::array();
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* host = nullptr;
    // Only files of this machine have a path here; other URIs are no files to import.
    gchar* path = g_filename_from_uri(*uri, &host, nullptr);
    if (path && (!host || !*host || g_str_equal(host, "localhost"))) paths.push_back(path);
    g_free(path);
    g_free(host);
  }
  g_strfreev(uris);
  // The drop counts as done only when a path was kept. FALSE for delete leaves the source's data
  // in place.
  gtk_drag_finish(drag, !paths.empty(), FALSE, time);
  if (paths.empty()) return;
  // Dropped on the window: handed to the program by the person, like a picked file.
  app::chosen_paths().remember_answer(paths);
  if (auto* window = context->app->window(context->label)) {
    // The payload has the form {"paths":["/a/b"],"position":{"x":10,"y":20}}, with the drop point
    // GTK gave.
    core::Json payload = {{"paths", std::move(paths)}, {"position", {{"x", x}, {"y", y}}}};
    window->bridge->emit("app://file-drop", core::compact_json(payload));
  }
}

void on_view_close(WebKitWebView*, gpointer data) {
  // Only an automation session closes a view; its window goes with it.
  auto* context = static_cast<WindowContext*>(data);
  ShellApp& app = *context->app;
  if (auto* window = app.window(context->label)) {
    GtkWindow* gtk_window = window->window;
    // Copied first because destroying the window frees this context along with its label.
    bool main = context->label == "main";
    app.windows.erase(context->label);
    gtk_widget_destroy(GTK_WIDGET(gtk_window));
    if (main) exit_app(app, 0);
  }
}

}  // namespace

// For example, a left click with Ctrl on an https link gives true. A middle click, or Alt held,
// gives false, and so does a plain click in the same window, which leaves navigation to the page's
// own rules.
bool opens_outside(const std::string& uri, guint button, guint modifiers, bool new_window) {
  if (button != 1 || (modifiers & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK))) return false;
  if (!new_window && !(modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK))) return false;
  return outside_scheme(uri);
}

// Refuses anything but the four outside schemes. A launch error is discarded and only the success
// flag is returned.
bool open_with_system(const std::string& uri) {
  if (!outside_scheme(uri)) return false;
  GError* error = nullptr;
  gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return launched;
}

AppWindow& create_app_window(ShellApp& app, const std::string& label, const std::string& title,
                             PageBridge::CallHandler on_call) {
  // operator[] adds the entry when the label is new.
  AppWindow& entry = app.windows[label];
  entry.label = label;
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // The bridge is made before the view so the handler and shim are already on the manager the view
  // is built with.
  entry.bridge = std::make_unique<PageBridge>(manager, label, std::move(on_call));
  entry.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context,
                                            "user-content-manager", manager, "is-controlled-by-automation",
                                            app.automation ? TRUE : FALSE, nullptr));
  // The bridge holds its own reference, and the view keeps the manager it was built with.
  g_object_unref(manager);
  // Until this call the bridge refuses every message.
  entry.bridge->attach(entry.view);
  WebKitSettings* settings = webkit_web_view_get_settings(entry.view);
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  // Together with on_decide_policy ignoring new-window actions, the page cannot open windows.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  entry.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(entry.window, title.c_str());
  if (label == "main") {
    gtk_window_set_default_size(entry.window, 1200, 800);
    GdkGeometry hints{};
    hints.min_width = 800;
    hints.min_height = 500;
    gtk_window_set_geometry_hints(entry.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  } else {
    gtk_window_set_default_size(entry.window, 900, 700);
  }
  gtk_window_set_resizable(entry.window, TRUE);
  gtk_container_add(GTK_CONTAINER(entry.window), GTK_WIDGET(entry.view));

  // Freed through the window's data destroy notify, so it lives as long as the window whose
  // handlers use it.
  auto* context = new WindowContext{&app, label};
  g_object_set_data_full(G_OBJECT(entry.window), "qvl-window", context,
                         [](gpointer data) { delete static_cast<WindowContext*>(data); });
  g_signal_connect(entry.window, "delete-event", G_CALLBACK(on_delete), context);
  g_signal_connect(entry.window, "map", G_CALLBACK(on_map), context);
  g_signal_connect(entry.view, "decide-policy", G_CALLBACK(on_decide_policy), context);
  g_signal_connect(entry.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), context);
  g_signal_connect(entry.view, "load-changed", G_CALLBACK(on_load_changed), context);
  g_signal_connect(entry.view, "close", G_CALLBACK(on_view_close), context);
  g_signal_connect(entry.view, "drag-motion", G_CALLBACK(on_drag_motion), context);
  g_signal_connect(entry.view, "drag-drop", G_CALLBACK(on_drag_drop), context);
  g_signal_connect(entry.view, "drag-data-received", G_CALLBACK(on_drag_data_received), context);
  return entry;
}

void load_page(AppWindow& window, const std::string& path) {
  // path must begin with a slash. For example, /index.html is appended straight after kPageOrigin.
  std::string uri = std::string(kPageOrigin) + path;
  webkit_web_view_load_uri(window.view, uri.c_str());
  gtk_widget_show(GTK_WIDGET(window.view));
}

void show_app_window(AppWindow& window) {
  // show_all shows the window and its view, and present raises it.
  gtk_widget_show_all(GTK_WIDGET(window.window));
  gtk_window_present(window.window);
}

}  // namespace qvl::shell
