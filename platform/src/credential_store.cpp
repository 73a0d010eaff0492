#include "credential_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <atomic>
#include <memory>

namespace qvl::sys {
namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "com.pellow.quorvel.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"config-dir", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// The attribute table libsecret matches on; the views must outlive it.
struct Attributes {
  explicit Attributes(CredentialEntry entry) : kind(entry.kind), config_dir(entry.config_dir) {
    table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("kind"), kind.data());
    g_hash_table_insert(table, const_cast<char*>("config-dir"), config_dir.data());
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;

  std::string kind;
  std::string config_dir;
  GHashTable* table;
};

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
// A keyring that can start at all starts within this; one that cannot would otherwise hold
// every call for the bus's own 25 s.
constexpr gint kStartTimeoutMs = 3000;

GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters, const char* reply_type,
                  gint timeout_ms) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, parameters, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                     timeout_ms, nullptr, nullptr);
}

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown Secret Service error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

const char* const kNoKeyringText =
    "没有可用的密钥环：会话总线上没有 Secret Service（org.freedesktop.secrets）。API Key、WebDAV 密码等只存放在"
    "系统密钥环里，请安装并启动一个密钥环（如 GNOME Keyring 或 KWallet）后再试。";

bool secret_service_reachable() {
  // Once a start has failed, only a service that appeared since (started by hand, or by the
  // desktop) is taken: asking to start it again would wait as long again, on every call.
  static std::atomic<bool> start_failed{false};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool reachable = false;
  if (GVariant* owned = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", kSecretServiceName), "(b)", 1000)) {
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
    reachable = has_owner;
  }
  if (!reachable && !start_failed.load()) {
    GVariant* started =
        ask_bus(bus, "StartServiceByName", g_variant_new("(su)", kSecretServiceName, 0u), "(u)", kStartTimeoutMs);
    if (started) g_variant_unref(started);
    reachable = started != nullptr;
    if (!reachable) start_failed.store(true);
  }
  g_object_unref(bus);
  return reachable;
}

std::expected<std::optional<std::string>, std::string> load_credential(CredentialEntry entry) {
  if (!secret_service_reachable()) return std::unexpected(std::string(kNoKeyringText));
  Attributes attributes(entry);
  GError* error = nullptr;
  gchar* secret = secret_password_lookupv_sync(credential_schema(), attributes.table, nullptr, &error);
  if (error) return std::unexpected(take_error(error));
  if (!secret) return std::nullopt;
  std::string text(secret);
  secret_password_free(secret);
  return text;
}

std::expected<void, std::string> save_credential(CredentialEntry entry, std::string_view secret,
                                                 std::string_view label) {
  if (!secret_service_reachable()) return std::unexpected(std::string(kNoKeyringText));
  Attributes attributes(entry);
  std::string secret_text(secret);
  std::string label_text(label);
  GError* error = nullptr;
  // The default collection is the user's login keyring, kept across sessions.
  gboolean stored = secret_password_storev_sync(credential_schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                label_text.c_str(), secret_text.c_str(), nullptr, &error);
  // The copy held the secret; do not leave it in freed memory.
  secret_text.assign(secret_text.size(), '\0');
  if (error || !stored) return std::unexpected(take_error(error));
  return {};
}

std::expected<void, std::string> clear_credential(CredentialEntry entry) {
  if (!secret_service_reachable()) return std::unexpected(std::string(kNoKeyringText));
  Attributes attributes(entry);
  GError* error = nullptr;
  secret_password_clearv_sync(credential_schema(), attributes.table, nullptr, &error);
  if (error) return std::unexpected(take_error(error));
  return {};
}

}  // namespace qvl::sys
