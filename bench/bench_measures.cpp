/*
 * Shared helpers for the benchmarks: timing a callable on the steady clock, taking medians, and
 * reading the process's peak resident memory from /proc. They also stop the run on a failed result
 * and append aligned rows to an optional summary file.
 */
#include "bench_measures.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qvl::bench {

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::size_t n = samples.size();
  // An odd count takes the middle sample, and an even count averages the two middle ones; for
  // example {1,2,3,4} gives 2.5.
  return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

double time_ms(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // std::stol skips the spaces after "VmHWM:" and stops at the " kB" unit; -1 means the line was
    // not found.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

core::Json must(core::Result<core::Json> result, std::string_view what) {
  if (!result) {
    fmt::print(stderr, "{} failed: {}\n", what, core::fault_to_string(result.error()));
    // Any failure ends the whole run with status 1, so no partial results are reported.
    std::exit(1);
  }
  return std::move(*result);
}

void add_summary_row(const std::string& file, std::string_view row, std::string_view measured,
                     std::string_view target, bool pass) {
  // An empty file name turns the summary off. Rows are appended, so several runs can share one
  // file.
  if (file.empty()) return;
  std::ofstream out(file, std::ios::app);
  out << fmt::format("{:<72} {:>24}  {:<10} {}\n", row, measured, target, pass ? "PASS" : "MISS");
}

}  // namespace qvl::bench
