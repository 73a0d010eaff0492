/*
 * Owns the posix_spawn file actions and attributes for one spawn. init must succeed before the
 * other members are used. The destructor destroys only what init made ready, so a failure halfway
 * leaves nothing allocated.
 */
#include "spawn_setup.h"

#include <signal.h>

namespace qvl::sys {

SpawnSetup::~SpawnSetup() {
  if (actions_ready_) posix_spawn_file_actions_destroy(&actions_);
  if (attributes_ready_) posix_spawnattr_destroy(&attributes_);
}

int SpawnSetup::init() {
  if (int failed = posix_spawn_file_actions_init(&actions_)) return failed;
  actions_ready_ = true;
  if (int failed = posix_spawnattr_init(&attributes_)) return failed;
  attributes_ready_ = true;
  return 0;
}

int SpawnSetup::dup_onto(int fd, int target) { return posix_spawn_file_actions_adddup2(&actions_, fd, target); }

int SpawnSetup::open_on(int target, const char* path, int flags) {
  return posix_spawn_file_actions_addopen(&actions_, target, path, flags, 0);
}

// A spawned child keeps ignored signals and the blocked mask of its parent. This resets SIGPIPE to
// its default and empties the mask, and the two flags make posix_spawn apply both settings.
int SpawnSetup::default_signals() {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  if (int failed = posix_spawnattr_setsigdefault(&attributes_, &defaults)) return failed;
  sigset_t empty;
  sigemptyset(&empty);
  if (int failed = posix_spawnattr_setsigmask(&attributes_, &empty)) return failed;
  return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

}  // namespace qvl::sys
