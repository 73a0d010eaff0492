/*
 * Builds the ExitFailure values for failed updater steps: each helper turns its kind of error into
 * display text and wraps it with status 20 through failure().
 */
#include "exit_failure.h"

namespace qvl::update {

std::unexpected<ExitFailure> failure(std::string text) {
  return std::unexpected(ExitFailure{kExitFailed, std::move(text)});
}

std::unexpected<ExitFailure> os_failure(const sys::OsError& error) {
  return failure(sys::describe(error));
}

std::unexpected<ExitFailure> os_failure(const std::error_code& error) {
  return failure(sys::os_error_text(error.value()));
}

std::unexpected<ExitFailure> install_failure(const core::InstallError& error) {
  return failure(error.text);
}

std::unexpected<ExitFailure> fault_failure(const core::Fault& fault) {
  return failure(core::fault_to_string(fault));
}

}  // namespace qvl::update
