#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace qvl::server {

class InflightGuard;

// The count of tool calls in flight, with a one-way draining switch. One per process,
// shared by the request handling, which admits every tool call through it, and the
// update watch, which drains it before the server ends. Once draining, it admits no call
// for the rest of the process, so a drain that finds no call in flight knows none is left
// and none will come. Every operation takes the one mutex for a few steps and nothing
// waits under it.
class InflightGate {
 public:
  // Admits one call: a guard that holds the call's slot, or none once the gate drains
  // (the caller refuses the call; a refused call holds no slot).
  static std::optional<InflightGuard> begin(const std::shared_ptr<InflightGate>& gate);

  // Stops admitting calls, for good, and answers whether no admitted call is left.
  // Calling it again is harmless.
  bool drain();

  bool draining() const;
  std::uint64_t in_flight() const;

 private:
  friend class InflightGuard;
  void end();

  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;
  bool draining_ = false;
};

// One admitted call's slot; releasing the guard (or destroying it, also when the call's
// handling is abandoned or unwinds) gives the slot back exactly once. Move-only.
class InflightGuard {
 public:
  InflightGuard(InflightGuard&& other) noexcept : gate_(std::move(other.gate_)) {}
  InflightGuard& operator=(InflightGuard&& other) noexcept;
  InflightGuard(const InflightGuard&) = delete;
  InflightGuard& operator=(const InflightGuard&) = delete;
  ~InflightGuard() { release(); }

  void release();

 private:
  friend class InflightGate;
  explicit InflightGuard(std::shared_ptr<InflightGate> gate) : gate_(std::move(gate)) {}
  std::shared_ptr<InflightGate> gate_;
};

}  // namespace qvl::server
