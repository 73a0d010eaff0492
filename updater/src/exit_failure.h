#pragma once

#include <expected>
#include <string>
#include <system_error>

#include "base/fault.h"
#include "install/install_error.h"
#include "os_error.h"

namespace qvl::update {

// Exit statuses of qvl-update. 10 to 12 are the coordination outcomes of "prepare"; every
// other failure is 20.
inline constexpr int kExitAppRunning = 10;
inline constexpr int kExitLauncherInUse = 11;
inline constexpr int kExitNotCoordinated = 12;
inline constexpr int kExitFailed = 20;

// How a run failed: the exit status and the one line written to standard error.
struct ExitFailure {
  int code = kExitFailed;
  std::string message;

  bool operator==(const ExitFailure&) const = default;
};

template <class T>
using UpdateResult = std::expected<T, ExitFailure>;

// Status 20 with `text`.
std::unexpected<ExitFailure> failure(std::string text);
// Status 20 with the display text of a system error, an install-state error, or an
// agent-core fault ("CODE: message", as the atomic writer's failures are shown).
std::unexpected<ExitFailure> os_failure(const sys::OsError& error);
std::unexpected<ExitFailure> os_failure(const std::error_code& error);
std::unexpected<ExitFailure> install_failure(const core::InstallError& error);
std::unexpected<ExitFailure> fault_failure(const core::Fault& fault);

}  // namespace qvl::update
