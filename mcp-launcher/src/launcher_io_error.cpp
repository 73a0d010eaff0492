#include "launcher_io_error.h"

namespace qvl::launcher {

std::string launcher_io_error_text(const sys::OsError& error) { return sys::describe(error); }

// install_os_error already carries the system's text for errno failures.
std::string launcher_io_error_text(const core::InstallError& error) { return error.text; }

std::string incomplete_io_error(const core::InstallError& error) {
  return "UPDATE_INCOMPLETE: " + launcher_io_error_text(error);
}

}  // namespace qvl::launcher
