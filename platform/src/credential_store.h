#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qvl::sys {

// One secret of the program in the user's Secret Service, found by what it is for
// (`kind`, such as "ai-api-key") and by the configuration folder's text, so a second
// configuration folder never shares it. Items use the schema
// "com.pellow.quorvel.Credential" with the attributes "kind" and "config-dir".
//
// Every call blocks on the session bus: never call these on the GTK main thread. Where no
// Secret Service can be reached (none runs and none can be started, or it does not start
// within a few seconds) each call fails at once with `kNoKeyringText`; other errors are the
// Secret Service's (or the bus's) own message. The secret is never written anywhere else
// instead.
struct CredentialEntry {
  std::string_view kind;
  std::string_view config_dir;
};

// What the person is told when there is no keyring to keep a secret in.
extern const char* const kNoKeyringText;

// Whether a Secret Service answers on the session bus: one runs, or it started now. After a
// start that failed, only one that runs meanwhile counts, so asking again costs no wait.
bool secret_service_reachable();

// The stored secret, or none when there is no entry.
std::expected<std::optional<std::string>, std::string> load_credential(CredentialEntry entry);

// Creates or replaces the entry's secret; `label` is what keyring managers show for it.
std::expected<void, std::string> save_credential(CredentialEntry entry, std::string_view secret,
                                                 std::string_view label);

// Removes the entry; an absent one is no error.
std::expected<void, std::string> clear_credential(CredentialEntry entry);

}  // namespace qvl::sys
