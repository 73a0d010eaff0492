#include "install/install_error.h"

#include <cerrno>

#include "base/json_reader.h"

namespace qvl::core {

InstallError install_os_error(const sys::OsError& error) {
  if (error.code == 0) return InstallError{InstallErrorKind::Other, 0, error.text};
  // ENOTDIR: a file stands where a folder on the way should be, so the record is not there.
  bool missing = error.code == ENOENT || error.code == ENOTDIR;
  auto kind = missing ? InstallErrorKind::NotFound : InstallErrorKind::Os;
  return InstallError{kind, error.code, sys::describe(error)};
}

InstallError install_check_error(std::string_view text) {
  return InstallError{InstallErrorKind::Other, 0, std::string(text)};
}

InstallError install_data_error(std::string_view bytes, std::string message) {
  bool blank = bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
  auto kind = blank || json_text_ends_early(bytes) ? InstallErrorKind::UnexpectedEof : InstallErrorKind::InvalidData;
  return InstallError{kind, 0, std::move(message)};
}

}  // namespace qvl::core
