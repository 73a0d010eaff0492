#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/ticket_lock.h"
#include "client_session.h"
#include "install/install_records.h"

namespace qvl::launcher {

// One running tool server: the MCP client session over its standard streams (which owns
// the pipes) and the Bundle that the install check answered when it was started.
struct Upstream {
  std::shared_ptr<sys::ChildProcess> child;  // its exit can be awaited; never killed
  core::Bundle bundle;
  std::unique_ptr<mcp::ClientSession> session;
  std::uint64_t serial = 0;  // LauncherState::upstreams_started when it was started

  // A session that ended, or a child that ended by itself (also while a descendant keeps
  // its pipes open), is no connection to reuse.
  bool closed() const;
};

// The upstream slot: at most one Upstream behind a lock that is held across waits (a
// whole forwarded call) and that hands itself to waiters in the order they asked.
class UpstreamSlot {
 public:
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;

    std::optional<Upstream>& operator*() const { return slot_->value_; }
    std::optional<Upstream>* operator->() const { return &slot_->value_; }
    void release() { turn_.release(); }

   private:
    friend class UpstreamSlot;
    Guard(UpstreamSlot* slot, core::TicketLock::Turn turn) : slot_(slot), turn_(std::move(turn)) {}
    UpstreamSlot* slot_;
    core::TicketLock::Turn turn_;
  };

  // Waits for the lock in arrival order; none when `stop` fires first (the place in the
  // queue is given up, so later waiters are not held back by it).
  std::optional<Guard> lock(std::stop_token stop = {});

 private:
  core::TicketLock lock_;
  std::optional<Upstream> value_;
};

}  // namespace qvl::launcher
