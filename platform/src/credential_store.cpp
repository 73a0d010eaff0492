#include "credential_store.h"

#include <libsecret/secret.h>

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

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown Secret Service error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> load_credential(CredentialEntry entry) {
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
  Attributes attributes(entry);
  GError* error = nullptr;
  secret_password_clearv_sync(credential_schema(), attributes.table, nullptr, &error);
  if (error) return std::unexpected(take_error(error));
  return {};
}

}  // namespace qvl::sys
