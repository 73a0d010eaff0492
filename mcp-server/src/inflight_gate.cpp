/*
 * Counts admitted calls under one mutex: begin raises the count unless draining has started, a
 * guard's release lowers it once through end, and drain sets the one-way flag and reports whether
 * the count has reached zero.
 */
#include "inflight_gate.h"

namespace qvl::server {

std::optional<InflightGuard> InflightGate::begin(const std::shared_ptr<InflightGate>& gate) {
  std::lock_guard lock(gate->mutex_);
  if (gate->draining_) return std::nullopt;
  ++gate->count_;
  return InflightGuard(gate);
}

bool InflightGate::drain() {
  std::lock_guard lock(mutex_);
  draining_ = true;
  return count_ == 0;
}

bool InflightGate::draining() const {
  std::lock_guard lock(mutex_);
  return draining_;
}

std::uint64_t InflightGate::in_flight() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void InflightGate::end() {
  std::lock_guard lock(mutex_);
  --count_;
}

InflightGuard& InflightGuard::operator=(InflightGuard&& other) noexcept {
  if (this != &other) {
    // The slot this guard already holds is given back before it takes the other's, so assigning
    // over a live guard does not leave its count raised.
    release();
    gate_ = std::move(other.gate_);
  }
  return *this;
}

void InflightGuard::release() {
  if (!gate_) return;
  gate_->end();
  gate_.reset();
}

}  // namespace qvl::server
