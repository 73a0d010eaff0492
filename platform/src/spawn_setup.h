#pragma once

#include <spawn.h>

namespace qvl::sys {

// The file actions and attributes of one posix_spawn, destroyed with it. Every call that
// sets them up answers 0 or the error number of its failure, and a caller spawns only
// when all of them answered 0: a child is never started on the wrong streams or with
// this process's signal state.
class SpawnSetup {
 public:
  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup();

  int init();
  // The child's descriptor `target` becomes a copy of our `fd`.
  int dup_onto(int fd, int target);
  // The child's descriptor `target` becomes `path` opened with `flags`.
  int open_on(int target, const char* path, int flags);
  // The child starts with the default action for SIGPIPE and an empty signal mask,
  // whatever this process set for itself.
  int default_signals();

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool actions_ready_ = false;
  bool attributes_ready_ = false;
};

}  // namespace qvl::sys
