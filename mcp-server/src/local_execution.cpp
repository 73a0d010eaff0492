#include "local_execution.h"

#include <mutex>

#include "vault/authorised_vault.h"
#include "tools/dispatch_tool.h"
#include "vault/vault_lock.h"

namespace qvl::server {
namespace {

// One local call at a time in this process: the "session" lock does not wait, and a
// second call of our own must not read it as a desktop program holding the vault.
std::mutex& local_call_turn() {
  static std::mutex turn;
  return turn;
}

bool capability_on(const core::Json& status, const char* member) {
  if (!status.is_object()) return false;
  auto capabilities = status.find("exportCapabilities");
  if (capabilities == status.end() || !capabilities->is_object()) return false;
  auto flag = capabilities->find(member);
  return flag != capabilities->end() && flag->is_boolean() && flag->get<bool>();
}

bool has_member(const core::Json& args, const char* member) { return args.is_object() && args.contains(member); }

}  // namespace

core::Result<core::Json> run_tool_offline(const std::filesystem::path& config_dir, std::string_view name,
                                          const core::Json& args, const core::VaultPin& pin) {
  auto authorised = core::require_authorised_vault(config_dir);
  if (!authorised) return std::unexpected(authorised.error());
  if (authorised->access.generation != pin.generation || authorised->vault != pin.vault) {
    return core::fail(kPermissionDenied, kGrantChangedMessage);
  }

  std::lock_guard turn(local_call_turn());
  auto session = core::acquire_vault_lock(config_dir, authorised->vault, core::LockKey::kSession);
  if (!session) {
    if (session.error().code == kAppBusy) return core::fail(kAppUnavailable, kAppHoldsVaultMessage);
    return std::unexpected(session.error());
  }
  return core::dispatch_tool(config_dir, name, args, pin.generation);
}

core::Result<void> check_export_capabilities(const core::Json& status, const core::Json& args) {
  if (has_member(args, "sectionDate") && !capability_on(status, "dateSection")) {
    return core::fail("EXPORT_CAPABILITY_UNAVAILABLE", kExportCapabilityMessage);
  }
  if (has_member(args, "fileName") && !capability_on(status, "fileName")) {
    return core::fail("EXPORT_CAPABILITY_UNAVAILABLE", kExportCapabilityMessage);
  }
  return {};
}

bool needs_export_capability_check(std::string_view name, const core::Json& args) {
  return name == "export_note" && (has_member(args, "sectionDate") || has_member(args, "fileName"));
}

}  // namespace qvl::server
