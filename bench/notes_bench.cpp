// Times the reading tools on a generated vault with a warm page cache and compares the
// search with single-threaded ripgrep on the same words. `make bench` runs it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>


#include "vault/canonical_vault.h"
#include "tools/note_links.h"
#include "tools/note_listing.h"
#include "tools/read_note.h"
#include "bench_measures.h"
#include "ripgrep_run.h"
#include "vault_generator.h"
#include "vault/vault_walk.h"


namespace {

using qvl::core::Json;
using qvl::bench::ensure_vault;
using qvl::bench::median;
using qvl::bench::run_rg;
using qvl::bench::must;
using qvl::bench::peak_kib;
using qvl::bench::reset_peak;
using qvl::bench::time_ms;

// Command-line settings; with `scaling` left on, main also measures a second vault of twice the
// notes after the first.
struct Options {
  std::filesystem::path vault = "bench-vault";
  int runs = 15;
  bool scaling = true;
  std::string summary;  // the file of `make bench`'s closing table; empty: none
};

// Runs `work` `runs` times, each timed on its own, and returns the middle time, so one slow run
// does not move the figure.
double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) samples.push_back(time_ms(work));
  return median(samples);
}

// Sums the sizes of the listed notes, each path taken relative to `root`; the total feeds the MiB
// in the table header and the byte ratio in the scaling lines.
std::uintmax_t vault_bytes(const std::vector<std::string>& notes, const std::filesystem::path& root) {
  std::uintmax_t bytes = 0;
  for (const std::string& note : notes) bytes += std::filesystem::file_size(root / note);
  return bytes;
}

// One line of the printed table; an empty target or verdict prints as a blank column.
struct Row {
  std::string name;
  double ms;
  std::string target;
  std::string verdict;
};

std::string verdict(bool ok) { return ok ? "ok" : "MISSED"; }

// What `measure` hands back to main: the rare-word search and ripgrep times for the summary row,
// and the bytes and peak for the scaling lines.
struct VaultFigures {
  double search_rare = 0;
  double rg_rare = 0;  // 0: no ripgrep
  double list_first = 0;
  std::uintmax_t bytes = 0;
  long peak = 0;
};

// Makes sure the vault exists, then times listing, searching, reading and links on it. With
// `print_table` false it stops once the figures are taken, which is how the doubled vault is
// measured quietly.
VaultFigures measure(const std::filesystem::path& folder, const qvl::bench::VaultShape& shape, int runs,
                     bool print_table) {
  ensure_vault(folder, shape);
  // Cleared before the vault is opened, so the peak read at the end covers only this vault's work.
  reset_peak();
  auto vault = qvl::core::canonical_vault(folder);
  if (!vault) {
    fmt::print(stderr, "vault: {}\n", qvl::core::fault_to_string(vault.error()));
    std::exit(1);
  }
  auto notes = qvl::core::list_vault_notes(*vault);
  if (!notes || notes->empty()) {
    fmt::print(stderr, "vault has no notes\n");
    std::exit(1);
  }
  VaultFigures figures;
  figures.bytes = vault_bytes(*notes, vault->path());
  const std::string rare = qvl::bench::kRareWord;
  const std::string common = qvl::bench::kCommonWord;

  // Warm the page cache and the process: every note read once by both readers.
  must(qvl::core::list_notes(*vault, Json::object()), "list_notes");
  // This first ripgrep run both warms the cache and tells whether ripgrep can be run at all; every
  // later ripgrep timing depends on it.
  bool have_rg = run_rg({"rg", "-j1", "-i", "-F", "-l", rare, vault->path().string()}).has_value();

  Json first = must(qvl::core::list_notes(*vault, Json::object()), "list_notes");
  std::uint64_t total = first["total"].get<std::uint64_t>();
  // The offset of the last page of 30: for 1000 notes, (999 / 30) * 30 = 990, a page holding 10
  // notes; an empty listing gives 0.
  std::uint64_t last_offset = total == 0 ? 0 : (total - 1) / 30 * 30;
  // These two results are kept only for their totals, which label the search rows.
  Json rare_result = must(qvl::core::list_notes(*vault, Json{{"query", rare}}), "search_notes");
  Json common_result = must(qvl::core::list_notes(*vault, Json{{"query", common}}), "search_notes");
  // The middle note of the listing, so read_note and get_note_links do not always hit the first
  // file.
  const std::string sample = (*notes)[notes->size() / 2];

  std::vector<Row> rows;
  figures.list_first = median_ms(runs, [&] { must(qvl::core::list_notes(*vault, Json::object()), "list_notes"); });
  rows.push_back({"list_notes, first page", figures.list_first, "< 50 ms", verdict(figures.list_first < 50)});
  double list_last = median_ms(
      runs, [&] { must(qvl::core::list_notes(*vault, Json{{"offset", last_offset}}), "list_notes"); });
  rows.push_back({"list_notes, last page", list_last, "< 50 ms", verdict(list_last < 50)});
  // What a process pays on its first listing, before its verdict cache holds the vault.
  double list_plain = median_ms(
      runs, [&] { must(qvl::core::list_notes(*vault, Json::object(), nullptr), "list_notes"); });
  // Shown for comparison only: no target and no verdict.
  rows.push_back({"list_notes, first page, every note read", list_plain, "", ""});
  figures.search_rare =
      median_ms(runs, [&] { must(qvl::core::list_notes(*vault, Json{{"query", rare}}), "search_notes"); });
  double search_common =
      median_ms(runs, [&] { must(qvl::core::list_notes(*vault, Json{{"query", common}}), "search_notes"); });
  // Ten times as many runs as the other calls, because a single read is short; the header reports
  // this count.
  double read = median_ms(runs * 10, [&] { must(qvl::core::read_note_tool(*vault, Json{{"path", sample}}), "read_note"); });
  double links =
      median_ms(runs, [&] { must(qvl::core::get_note_links(*vault, Json{{"path", sample}}), "get_note_links"); });

  // Both stay 0 without ripgrep, and `rg_rare` 0 is how main knows to skip the summary row.
  double rg_rare = 0, rg_common = 0;
  if (have_rg) {
    rg_rare = median_ms(runs, [&] { run_rg({"rg", "-j1", "-i", "-F", "-l", rare, vault->path().string()}); });
    rg_common = median_ms(runs, [&] { run_rg({"rg", "-j1", "-i", "-F", "-l", common, vault->path().string()}); });
  }
  // Read after every timing, so the peak is the highest of listing, search, read and links in this
  // process.
  figures.peak = peak_kib();
  figures.rg_rare = rg_rare;
  // The doubled vault returns here; main uses only its bytes and peak.
  if (!print_table) return figures;

  // Divides only when ripgrep ran, so a 0 time is never a divisor.
  auto ratio_target = [&](double ours, double theirs) {
    return have_rg ? fmt::format("{:.2f}x rg", ours / theirs) : std::string("no rg");
  };
  // Passes within 1.5 times ripgrep: a search of 12 ms against ripgrep's 10 ms gives 12 <= 15,
  // printed as "ok, 1.20x rg".
  rows.push_back({fmt::format("search_notes \"{}\" ({} notes)", rare, rare_result["total"].get<long>()),
                  figures.search_rare, "<= 1.5x rg",
                  have_rg ? verdict(figures.search_rare <= 1.5 * rg_rare) + ", " + ratio_target(figures.search_rare, rg_rare)
                          : "no rg"});
  rows.push_back({fmt::format("search_notes \"{}\" ({} notes)", common, common_result["total"].get<long>()),
                  search_common, "<= 1.5x rg",
                  have_rg ? verdict(search_common <= 1.5 * rg_common) + ", " + ratio_target(search_common, rg_common)
                          : "no rg"});
  rows.push_back({"read_note", read, "< 2 ms", verdict(read < 2)});
  rows.push_back({"get_note_links", links, "", ""});
  if (have_rg) {
    // Ripgrep is run once more per word only to count the files it lists for the row's label; -1
    // stands in when it gives no count.
    for (const auto& [word, ms] : {std::pair{rare, rg_rare}, std::pair{common, rg_common}}) {
      auto found = run_rg({"rg", "-j1", "-i", "-F", "-l", word, vault->path().string()});
      rows.push_back({fmt::format("rg -j1 -i -F -l {} ({} files)", word, found.value_or(-1)), ms, "", ""});
    }
  }

  fmt::print("\nvault: {} notes, {:.1f} MiB, {} categories, seed {}; warm page cache; median of {} runs ({} for read_note)\n\n",
             notes->size(), figures.bytes / 1048576.0, shape.categories, shape.seed, runs, runs * 10);
  fmt::print("{:<44} {:>11}  {:<11} {}\n", "operation", "median", "target", "result");
  for (const Row& row : rows) {
    fmt::print("{:<44} {:>8.2f} ms  {:<11} {}\n", row.name, row.ms, row.target, row.verdict);
  }
  // 64 * 1024 KiB is the 64 MiB target; the peak is in KiB, so it is divided by 1024 to print MiB.
  fmt::print("{:<44} {:>7.1f} MiB  {:<11} {}\n", "peak memory of the process (VmHWM)", figures.peak / 1024.0, "< 64 MiB",
             verdict(figures.peak < 64 * 1024));
  if (!have_rg) fmt::print("(ripgrep not found: install it with scripts/install-deps to compare)\n");
  return figures;
}

// Each value flag needs a following argument; an unknown flag or a missing value prints the usage
// and exits with 2. A `--runs` that is not a number reads as 0 and is raised to 1.
Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--vault" && i + 1 < argc) {
      options.vault = argv[++i];
    } else if (arg == "--runs" && i + 1 < argc) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--no-scaling") {
      options.scaling = false;
    } else if (arg == "--summary" && i + 1 < argc) {
      options.summary = argv[++i];
    } else {
      fmt::print(stderr, "usage: qvl-notes-bench [--vault FOLDER] [--runs N] [--no-scaling] [--summary FILE]\n");
      std::exit(2);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  qvl::bench::VaultShape shape;
  // The vault at the given shape, with its table printed.
  VaultFigures base = measure(options.vault, shape, options.runs, true);
  // Written only when ripgrep ran; its target of 1.0 is stricter than the table's 1.5: 9 ms
  // against 10 ms gives 0.90 and PASS.
  if (base.rg_rare > 0) {
    double ratio = base.search_rare / base.rg_rare;
    qvl::bench::add_summary_row(options.summary, fmt::format("search_notes \"{}\" / rg -j1 -i -F -l", qvl::bench::kRareWord),
                                fmt::format("{:.2f} / {:.2f} ms = {:.2f}", base.search_rare, base.rg_rare, ratio),
                                "<= 1.0", ratio <= 1.0);
  }

  if (options.scaling) {
    // The same kind of vault at twice the size: the cost should double, the memory not.
    // Runs on the two vaults alternate, so a busy machine weighs on both alike.
    qvl::bench::VaultShape twice = shape;
    // The same shape with the note count doubled, in a folder named after the first with "-x2"
    // added.
    twice.notes *= 2;
    std::filesystem::path folder = options.vault;
    folder += "-x2";
    // Three quiet runs, enough to generate the vault and take its bytes and peak; the timings that
    // are compared come from the loop below.
    VaultFigures big = measure(folder, twice, 3, false);
    auto small_vault = qvl::core::canonical_vault(options.vault);
    auto big_vault = qvl::core::canonical_vault(folder);
    if (!small_vault || !big_vault) return 1;
    const Json rare{{"query", qvl::bench::kRareWord}};
    std::vector<double> search_small, search_big, list_small, list_big, rg_small, rg_big;
    // Each pair of calls runs back to back on the small and the big vault, so a disturbance in one
    // round falls on both.
    for (int i = 0; i < options.runs; ++i) {
      search_small.push_back(time_ms([&] { must(qvl::core::list_notes(*small_vault, rare), "search_notes"); }));
      search_big.push_back(time_ms([&] { must(qvl::core::list_notes(*big_vault, rare), "search_notes"); }));
      list_small.push_back(time_ms([&] { must(qvl::core::list_notes(*small_vault, Json::object()), "list_notes"); }));
      list_big.push_back(time_ms([&] { must(qvl::core::list_notes(*big_vault, Json::object()), "list_notes"); }));
      rg_small.push_back(time_ms([&] { run_rg({"rg", "-j1", "-i", "-F", "-l", qvl::bench::kRareWord, small_vault->path().string()}); }));
      rg_big.push_back(time_ms([&] { run_rg({"rg", "-j1", "-i", "-F", "-l", qvl::bench::kRareWord, big_vault->path().string()}); }));
    }
    // Prints both medians and big over small: 10 ms going to 19 ms prints x1.90, to be read
    // against the byte ratio in the heading.
    auto line = [](const char* name, const std::vector<double>& a, const std::vector<double>& b) {
      fmt::print("  {:<32} {:>8.1f} ms -> {:>8.1f} ms  (x{:.2f})\n", name, median(a), median(b), median(b) / median(a));
    };
    fmt::print("\nscaling with the vault's bytes ({:.1f} MiB -> {:.1f} MiB, x{:.2f}), medians of {} alternating runs:\n",
               base.bytes / 1048576.0, big.bytes / 1048576.0,
               static_cast<double>(big.bytes) / static_cast<double>(base.bytes), options.runs);
    line("search_notes (rare word)", search_small, search_big);
    line("list_notes, first page", list_small, list_big);
    line("rg -j1 -i -F -l (rare word)", rg_small, rg_big);
    // The peaks come from each `measure` call, each reset at its start, so the second is not
    // raised by the first.
    fmt::print("  {:<32} {:>8.1f} MiB -> {:>6.1f} MiB\n", "peak memory", base.peak / 1024.0, big.peak / 1024.0);
  }
  return 0;
}
