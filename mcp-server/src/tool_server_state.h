#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "vault/canonical_vault.h"
#include "inflight_gate.h"

namespace qvl::server {

// The tool server's handler state: built once at start-up, kept by the MCP service for
// its whole life and handed to every request, several at a time. Every member is
// read-only or internally locked.
struct ToolServerState {
  // The vault this server is pinned to: empty at start, set by the first tool call that
  // passes the vault guard and never cleared.
  struct PinnedVault {
    std::mutex mutex;
    std::optional<core::CanonicalVault> vault;
  };

  // Exactly as the command line gave it: not checked, not made absolute (may be empty).
  std::filesystem::path config_dir;
  std::shared_ptr<PinnedVault> pinned_vault = std::make_shared<PinnedVault>();
  // The process's one gate; the update watch holds a second reference.
  std::shared_ptr<InflightGate> gate = std::make_shared<InflightGate>();
  // The install folder found at start-up, whose update lease every tool call looks at;
  // none when the server runs outside an install (no lease to look for).
  std::optional<std::filesystem::path> install_root;
};

}  // namespace qvl::server
