#pragma once

namespace qvl::shell {

// Whether a tray host shows status icons on this session: org.kde.StatusNotifierWatcher
// has an owner on the session bus and says IsStatusNotifierHostRegistered. Without one a
// hidden window could never be brought back.
bool status_notifier_host_present();

}  // namespace qvl::shell
