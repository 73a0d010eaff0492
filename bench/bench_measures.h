#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "base/json.h"

namespace qvl::bench {

// The middle of `samples` (the mean of the two middle ones for an even count).
double median(std::vector<double> samples);

// Wall-clock milliseconds of one run of `work`.
double time_ms(const std::function<void()>& work);

// Peak resident memory of this process so far (VmHWM), in KiB; -1 when unknown.
long peak_kib();

// Starts the peak over from the current size, so that what came before does not count.
void reset_peak();

// The value of a call the benchmark depends on; a failure ends the benchmark with the
// Fault on standard error.
core::Json must(core::Result<core::Json> result, std::string_view what);

// Appends one row to the summary file that `make bench` prints at its end, beside the
// rows of the other benchmarks: what was measured, its target, PASS or MISS. An empty
// `file` writes nothing.
void add_summary_row(const std::string& file, std::string_view row, std::string_view measured,
                     std::string_view target, bool pass);

}  // namespace qvl::bench
