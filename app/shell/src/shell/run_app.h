#pragma once

#include <string>
#include <vector>

namespace qvl::shell {

// Builds and runs the application until exit_app ends it; answers the exit status.
// `args` is the process's argument list, the program path first.
int run_app(std::vector<std::string> args);

}  // namespace qvl::shell
