#pragma once

#include <string>
#include <vector>

#include "exit_failure.h"

namespace qvl::update {

inline constexpr std::string_view kUnknownOperation = "未知更新操作";

// One run of qvl-update: `arguments` is the command line, program name first. Looks up
// "--install-dir" and "--owner" (both required, the owner a decimal 32-bit number), takes
// the operation from the first argument, checks the operation's own options and runs it.
UpdateResult<void> run_update(const std::vector<std::string>& arguments);

// run_update, with a failure reported as its message and one line feed on standard error;
// answers the exit status. Nothing is ever written to standard output.
int update_main(const std::vector<std::string>& arguments);

}  // namespace qvl::update
