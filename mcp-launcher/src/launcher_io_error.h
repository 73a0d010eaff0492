#pragma once

#include <string>

#include "install/install_error.h"
#include "os_error.h"

namespace qvl::launcher {

// The launcher's text of an input/output error: the system's message, a blank and
// "(os error N)" ("No such file or directory (os error 2)"); an error the platform
// layer detected itself (a folder where a file should be) keeps its own text.
std::string launcher_io_error_text(const sys::OsError& error);
std::string launcher_io_error_text(const core::InstallError& error);

// "UPDATE_INCOMPLETE: " followed by launcher_io_error_text: a file the accepted version
// needs is not there (or cannot be reached), so the install is not finished.
std::string incomplete_io_error(const core::InstallError& error);

}  // namespace qvl::launcher
