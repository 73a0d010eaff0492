#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvl::bench {

// Runs ripgrep with `args` (args[0] is the program), no shell in between, and answers the
// number of lines it printed (the files it found, with -l), or none when it cannot be
// started or does not end normally (finding nothing is normal).
std::optional<long> run_rg(const std::vector<std::string>& args);

}  // namespace qvl::bench
