#include "shell/tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include "atomic_replace.h"
#include "settings/cache_folder.h"
#include "shell/page_set.h"
#include "vault/write_atomic.h"

// The tray icon as a StatusNotifier item only. Ayatana's fallback to an XEmbed status
// icon, when no StatusNotifier host is there, reads past its own data under a plain X
// server; without a host the program minimises instead of hiding, so it needs no fallback.
struct QvlTrayIndicator {
  AppIndicator parent;
};
struct QvlTrayIndicatorClass {
  AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(QvlTrayIndicator, qvl_tray_indicator, APP_INDICATOR_TYPE)

static GtkStatusIcon* qvl_tray_no_fallback(AppIndicator*) { return nullptr; }
static void qvl_tray_no_unfallback(AppIndicator*, GtkStatusIcon*) {}
static void qvl_tray_indicator_class_init(QvlTrayIndicatorClass* klass) {
  klass->parent_class.fallback = qvl_tray_no_fallback;
  klass->parent_class.unfallback = qvl_tray_no_unfallback;
}
static void qvl_tray_indicator_init(QvlTrayIndicator*) {}

namespace qvl::shell {
namespace {

struct MenuItem {
  ShellApp* app;
  const char* id;
};

// AppIndicator takes an icon by name from a folder: the program's own icon is written
// into its private cache folder.
sys::SysResult<std::filesystem::path> icon_folder(const app::CacheFolder& cache) {
  return cache.private_subfolder("icons");
}

}  // namespace

void on_tray_menu_event(ShellApp& app, const std::string& id) {
  if (id == "show") {
    show_main_window(app);
  } else if (id == "quit") {
    emit_to_all(app, "app://prepare-exit", "null");
  }
}

sys::SysResult<void> create_tray(ShellApp& app) {
  auto icon = page_file("/app-logo.png");
  if (!icon) {
    g_printerr("缺少应用图标\n");
    std::abort();
  }
  auto folder = icon_folder(*app.cache_folder);
  if (!folder) return std::unexpected(folder.error());
  if (auto written = sys::atomic_replace(*folder / "quorvel.png", core::new_write_temp_name(), *icon, 0600);
      !written) {
    return std::unexpected(written.error());
  }

  GtkWidget* menu = gtk_menu_new();
  auto add_item = [&](const char* id, const char* text) {
    GtkWidget* item = gtk_menu_item_new_with_label(text);
    auto* data = new MenuItem{&app, id};
    g_signal_connect_data(
        item, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
          auto* menu_item = static_cast<MenuItem*>(d);
          on_tray_menu_event(*menu_item->app, menu_item->id);
        }),
        data, [](gpointer d, GClosure*) { delete static_cast<MenuItem*>(d); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  };
  add_item("show", "显示窗口");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  add_item("quit", "退出");
  gtk_widget_show_all(menu);

  auto* indicator = static_cast<AppIndicator*>(g_object_new(qvl_tray_indicator_get_type(), "id", "main",
                                                             "category", "ApplicationStatus", "icon-name",
                                                             "quorvel", "icon-theme-path", folder->c_str(), nullptr));
  if (!indicator) return std::unexpected(sys::OsError::own("cannot create the tray icon"));
  app_indicator_set_title(indicator, "Quorvel · Quorvel");
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  app.tray = G_OBJECT(indicator);
  app.tray_menu = menu;
  return {};
}

}  // namespace qvl::shell
