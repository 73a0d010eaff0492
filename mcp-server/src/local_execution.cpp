#include "local_execution.h"

#include <cerrno>
#include <mutex>

#include "unix_socket_client.h"
#include "vault/authorised_vault.h"
#include "vault/pipe_name.h"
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

// A desktop program accepts on its agent socket, or has its queue full with callers;
// a tool server never listens there.
bool desktop_program_listens(const std::filesystem::path& config_dir) {
  auto socket = core::agent_pipe_path(config_dir);
  if (!socket) return false;
  auto client = sys::connect_unix_socket(*socket);
  return client || client.error().code == EAGAIN;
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
    if (session.error().code == kAppBusy) {
      // No socket can be made where both ends look for it: the holder is most likely the
      // desktop program, which could not open its channel either.
      if (auto socket = core::agent_pipe_path(config_dir); !socket) {
        return core::fail(kAppUnavailable, core::agent_channel_unusable_text(socket.error()));
      }
      bool app = desktop_program_listens(config_dir);
      return core::fail(kAppUnavailable, app ? kAppHoldsVaultMessage : kOtherServerHoldsVaultMessage);
    }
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
