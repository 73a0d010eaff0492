/*
 * Asks the session bus whether a status-icon host is registered, blocking the caller for at most
 * half a second. A missing bus, a missing watcher, a timeout or a non-boolean reply each count as
 * no host.
 */
#include "status_notifier_host.h"

#include <gio/gio.h>

namespace qvl::shell {

bool status_notifier_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // NO_AUTO_START keeps the bus from starting a watcher just to answer. With no owner of the name,
  // the call fails and the result is false.
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
  g_object_unref(bus);
  if (!answer) return false;
  GVariant* boxed = nullptr;
  g_variant_get(answer, "(v)", &boxed);
  bool present = boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
  if (boxed) g_variant_unref(boxed);
  g_variant_unref(answer);
  return present;
}

}  // namespace qvl::shell
