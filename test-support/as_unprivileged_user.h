#pragma once

// Runs a check where permission bits bind: as this user when it is not root, else in a
// forked child that gave root up for good (setresgid/setresuid to uid and gid 65534)
// after the test's folder was handed to that user, so the check meets the files as their
// owner would. Root and a developer's account run the same test this way, instead of
// one of them skipping it.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace qvl::testing {

inline constexpr uid_t kUnprivilegedId = 65534;

// True when `check` answered true. Under root, `tree` (the test's temporary folder, with
// everything in it) is owned by kUnprivilegedId afterwards.
inline bool as_unprivileged_user(const std::filesystem::path& tree, const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  std::error_code ignored;
  (void)::lchown(tree.c_str(), kUnprivilegedId, kUnprivilegedId);
  for (auto it = std::filesystem::recursive_directory_iterator(tree, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    (void)::lchown(it->path().c_str(), kUnprivilegedId, kUnprivilegedId);
  }
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    bool ok = ::setgroups(0, nullptr) == 0 && ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) == 0 &&
              ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) == 0 && check();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qvl::testing
