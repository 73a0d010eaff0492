#pragma once

// The real commit file system with a hand in it: a test's function runs before each write
// or removal of a file, with the step's number (0 for the first), and a fault it answers
// is taken as that step's failure, after which the function is called no more (so the
// rollback that follows runs on the real files alone) unless the test asks for every step. The function may also change the
// vault, stop the process or wait, so a commit can be broken at any step.

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include "plans/commit_files.h"

namespace qvl::testing {

class FaultyCommitFiles : public core::CommitFiles {
 public:
  using Step = std::function<core::Result<void>(std::size_t step)>;

  enum class AfterFault { kStopCalling, kKeepCalling };

  explicit FaultyCommitFiles(Step before_step, AfterFault after_fault = AfterFault::kStopCalling)
      : before_step_(std::move(before_step)), after_fault_(after_fault) {}

  core::Result<void> write_atomic(const sys::DirectoryHandle& root, std::string_view relative,
                                  std::string_view bytes, std::optional<unsigned> mode) override {
    if (auto allowed = step(); !allowed) return allowed;
    return CommitFiles::write_atomic(root, relative, bytes, mode);
  }
  core::Result<void> remove(const sys::DirectoryHandle& root, std::string_view relative) override {
    if (auto allowed = step(); !allowed) return allowed;
    return CommitFiles::remove(root, relative);
  }

  std::size_t steps() const { return count_; }

 private:
  core::Result<void> step() {
    std::size_t index = count_++;
    if (!before_step_) return {};
    auto allowed = before_step_(index);
    if (!allowed && after_fault_ == AfterFault::kStopCalling) before_step_ = nullptr;
    return allowed;
  }

  Step before_step_;
  AfterFault after_fault_;
  std::size_t count_ = 0;
};

}  // namespace qvl::testing
