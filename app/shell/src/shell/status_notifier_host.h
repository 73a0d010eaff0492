#pragma once

#include <functional>

namespace qvl::shell {

// Tells `answer`, later and on the main thread, whether a tray host shows status icons on
// this session: org.kde.StatusNotifierWatcher has an owner on the session bus and says
// IsStatusNotifierHostRegistered (no answer within three seconds counts as none). Without
// one a hidden window could never be brought back. The main thread never waits for it.
void ask_status_notifier_host(std::function<void(bool present)> answer);

}  // namespace qvl::shell
