// Times the page's link and search commands on the generated vault with a warm page
// cache, beside single-threaded ripgrep for the search. `make bench` runs it.
#include <malloc.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "bench_measures.h"
#include "links/link_context.h"
#include "links/link_index_commands.h"
#include "vault/note_files.h"
#include "ripgrep_run.h"
#include "vault_generator.h"
#include "links/vault_search.h"
#include "links/wiki_link_syntax.h"

namespace {

using qvl::bench::median;
using qvl::bench::time_ms;

struct Options {
  std::filesystem::path vault = "bench-vault";
  int runs = 15;
  std::string summary;  // the file of `make bench`'s closing table; empty: none
};

template <class T>
T must(qvl::core::Result<T> result, const char* what) {
  if (!result) {
    fmt::print(stderr, "{} failed: {}\n", what, qvl::core::fault_to_string(result.error()));
    std::exit(1);
  }
  return std::move(*result);
}

void must(qvl::core::Result<void> result, const char* what) {
  if (!result) {
    fmt::print(stderr, "{} failed: {}\n", what, qvl::core::fault_to_string(result.error()));
    std::exit(1);
  }
}

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) samples.push_back(time_ms(work));
  return median(samples);
}

void row(const std::string& name, double ms, const std::string& target, bool ok) {
  fmt::print("{:<48} {:>9.2f} ms  {:<14} {}\n", name, ms, target, ok ? "PASS" : "MISS");
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--vault" && i + 1 < argc) {
      options.vault = argv[++i];
    } else if (arg == "--runs" && i + 1 < argc) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--summary" && i + 1 < argc) {
      options.summary = argv[++i];
    } else {
      fmt::print(stderr, "usage: qvl-links-bench [--vault FOLDER] [--runs N] [--summary FILE]\n");
      std::exit(2);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  qvl::bench::VaultShape shape;
  qvl::bench::ensure_vault(options.vault, shape);
  const std::string vault = std::filesystem::canonical(options.vault).string();
  const std::string rare = qvl::bench::kRareWord;

  // Warm the page cache and the process: every note read by both searchers.
  auto warm = must(qvl::app::search_vault(vault, rare, 100), "search_vault");
  auto rg_found = qvl::bench::run_rg({"rg", "-j1", "-i", "-F", "-l", rare, vault});

  // A search's own memory, measured before any link index is built: the index, once
  // built, stays in memory for the link answers, and its size is not the search's.
  malloc_trim(0);
  qvl::bench::reset_peak();
  long before = qvl::bench::peak_kib();
  must(qvl::app::search_vault(vault, rare, 100), "search_vault");
  long peak = qvl::bench::peak_kib();

  must(qvl::app::rebuild_vault_link_index(vault), "rebuild_vault_link_index");

  // The note with the most backlinks, so the context answers a real list.
  std::string busiest;
  std::size_t most = 0, note_count = 0, key_count = 0;
  {
    auto index = must(qvl::app::rebuild_vault_link_index(vault), "rebuild_vault_link_index");
    for (const auto& [relative, entry] : index.notes) {
      auto listed = index.backlinks.find(qvl::app::normalize_link_key(entry.title));
      if (listed != index.backlinks.end() && listed->second.size() > most) {
        most = listed->second.size();
        busiest = relative;
      }
    }
    if (busiest.empty()) busiest = index.notes.begin()->first;
    note_count = index.notes.size();
    key_count = index.backlinks.size();
  }

  const int runs = options.runs;
  double rebuild = median_ms(std::min(runs, 7), [&] { must(qvl::app::rebuild_vault_link_index(vault), "rebuild"); });
  double context = median_ms(runs, [&] { must(qvl::app::get_note_link_context(vault, busiest), "context"); });
  // The index is kept in memory while its file is unchanged; a file changed from outside
  // (here: written again with the same bytes) is loaded once more by the next call.
  const std::filesystem::path index_file = std::filesystem::path(vault) / qvl::app::kLinkIndexFileName;
  const std::string index_bytes = (std::ostringstream() << std::ifstream(index_file, std::ios::binary).rdbuf()).str();
  std::vector<double> reload_samples;
  for (int i = 0; i < std::min(runs, 7); ++i) {
    std::ofstream(index_file, std::ios::binary | std::ios::trunc) << index_bytes;
    reload_samples.push_back(time_ms([&] { must(qvl::app::get_note_link_context(vault, busiest), "context"); }));
  }
  double context_reload = median(reload_samples);
  double suggest_empty = median_ms(runs, [&] { must(qvl::app::list_wiki_link_suggestions(vault, ""), "suggestions"); });
  double suggest_rare = median_ms(runs, [&] { must(qvl::app::list_wiki_link_suggestions(vault, "zz-none"), "suggestions"); });

  // The search and ripgrep alternate, so a busy machine weighs on both alike.
  std::vector<double> search_samples, rg_samples;
  for (int i = 0; i < runs; ++i) {
    search_samples.push_back(time_ms([&] { must(qvl::app::search_vault(vault, rare, 100), "search_vault"); }));
    if (rg_found) rg_samples.push_back(time_ms([&] { qvl::bench::run_rg({"rg", "-j1", "-i", "-F", "-l", rare, vault}); }));
  }
  double search = median(search_samples);
  double rg = rg_found ? median(rg_samples) : 0;


  // A page save of one note, end to end as the page makes it: the write with the revision
  // the editor read, the new revision, then the link index. The note gets its own bytes
  // back, so the vault stays as generated.
  const std::filesystem::path saved_note = std::filesystem::path(vault) / busiest;
  const std::string note_text = (std::ostringstream() << std::ifstream(saved_note, std::ios::binary).rdbuf()).str();
  std::string config_template = (std::filesystem::temp_directory_path() / "qvl-links-bench-XXXXXX").string();
  if (!::mkdtemp(config_template.data())) return 1;
  const std::filesystem::path config = config_template;
  std::optional<std::string> revision;
  for (int i = 0; i < 3; ++i) {  // the first save builds what later saves reuse
    revision = must(qvl::app::write_file(config, {saved_note.string(), note_text, vault, std::nullopt, revision, std::nullopt}),
                    "write_file");
  }
  double save = median_ms(runs, [&] {
    revision = must(qvl::app::write_file(config, {saved_note.string(), note_text, vault, std::nullopt, revision, std::nullopt}),
                    "write_file");
    must(qvl::app::update_link_index_for_file(vault, busiest), "update_link_index_for_file");
  });
  std::filesystem::remove_all(config);

  std::string openings;
  for (int i = 0; i < 256 * 1024; ++i) openings += "[[[[";
  double parse = median_ms(runs, [&] {
    if (!qvl::app::parse_wiki_links(openings).empty()) std::exit(1);
  });

  fmt::print("\nlinks: {} notes, {} link keys, {} hits for \"{}\"; warm page cache; median of {} runs\n\n",
             note_count, key_count, warm.size(), rare, runs);
  fmt::print("{:<48} {:>12}  {:<14} {}\n", "operation", "median", "target", "result");
  row("rebuild_vault_link_index", rebuild, "< 1000 ms", rebuild < 1000);
  row(fmt::format("get_note_link_context ({} backlinks)", most), context, "< 100 ms", context < 100);
  row("get_note_link_context (index file changed)", context_reload, "", true);
  row("page save, end to end (write, revision, links)", save, "< 30 ms", save < 30);
  qvl::bench::add_summary_row(options.summary, fmt::format("page save in the {}-note vault, end to end", note_count),
                              fmt::format("{:.2f} ms", save), "< 30 ms", save < 30);
  row("list_wiki_link_suggestions (empty query)", suggest_empty, "< 50 ms", suggest_empty < 50);
  row("list_wiki_link_suggestions (no match)", suggest_rare, "< 50 ms", suggest_rare < 50);
  if (rg_found) {
    row(fmt::format("search_vault (rare word, {:.2f}x rg)", search / rg), search, "<= 1.0x rg", search <= rg);
    qvl::bench::add_summary_row(options.summary, fmt::format("search_vault \"{}\" (the page's search) / rg -j1 -i -F -l", rare),
                                fmt::format("{:.2f} / {:.2f} ms = {:.2f}", search, rg, search / rg), "<= 1.0",
                                search <= rg);
    row("rg -j1 -i -F -l (rare word)", rg, "", true);
  } else {
    row("search_vault (rare word)", search, "", true);
    fmt::print("(ripgrep not found: install it with scripts/install-deps to compare)\n");
  }
  fmt::print("{:<48} {:>8.1f} MiB  {:<14} {}\n", "peak memory of a search (VmHWM)", peak / 1024.0, "< 64 MiB",
             peak >= 0 && peak < 64 * 1024 ? "ok" : "MISSED");
  fmt::print("{:<48} {:>8.1f} MiB\n", "  of which the process before the search", before / 1024.0);
  row("parse_wiki_links, 1 MiB of \"[[[[\"", parse, "milliseconds", parse < 10);
  return 0;
}
