#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::shell {

// The file an argument names, or nothing. White space and then '"' are trimmed from both
// ends. A "file://" URL gives its local file (a remote host gives nothing); any other
// URL gives nothing; a plain path must be a Markdown path. A file URL passes the same
// Markdown test as a plain path: the page imports only notes.
std::optional<std::filesystem::path> path_from_argument(std::string_view argument);

// The files to open from this process's arguments: the first (the program) and options
// beginning with '-' are skipped; each path is canonicalised against `working_folder`
// when it exists, else kept as given (the page's import reports a missing file). Texts
// are UTF-8, every invalid byte replaced by U+FFFD.
std::vector<std::string> opened_files_from_args(const std::vector<std::string>& args,
                                                const std::filesystem::path& working_folder);

// The same for a later launch's arguments, resolved against that launch's own working
// folder, which this process does not share; a missing file is made absolute against it
// for that reason. The program path comes first there too.
std::vector<std::string> opened_files_from_argv(const std::vector<std::string>& args,
                                                const std::filesystem::path& working_folder);

}  // namespace qvl::shell
