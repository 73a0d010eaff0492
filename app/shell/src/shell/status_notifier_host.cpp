/*
 * Asks the session bus, without blocking, whether a status-icon host is registered, and gives the
 * answer to a callback. The callback is moved to the heap and passed as the call's user data. The
 * completion function takes it back, reads the boolean property, and answers false on any error,
 * timeout or non-boolean reply.
 */
#include "shell/status_notifier_host.h"

#include <gio/gio.h>

#include <memory>

namespace qvl::shell {

void ask_status_notifier_host(std::function<void(bool present)> answer) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without a session bus there is nobody to ask, so the answer is false, given at once and not
  // from the main loop.
  if (!bus) return answer(false);
  g_dbus_connection_call(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Owning the heap copy made below frees it once the completion has answered.
        std::unique_ptr<std::function<void(bool)>> waiting(static_cast<std::function<void(bool)>*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        bool present = false;
        if (reply) {
          GVariant* boxed = nullptr;
          g_variant_get(reply, "(v)", &boxed);
          // Get answers a variant inside a tuple. Only a boolean true counts, so a reply of any
          // other type reads as no host.
          present = boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
          if (boxed) g_variant_unref(boxed);
          g_variant_unref(reply);
        }
        (*waiting)(present);
      },
      new std::function<void(bool)>(std::move(answer)));
  g_object_unref(bus);
}

}  // namespace qvl::shell
