// Times tool calls through the dispatcher, frame and all (grant, lock, recovery scan,
// record, fsyncs), on the reading benchmark's vault: through a grant with an empty
// history and through one with 5,000 committed operations in it, alternately, to show
// that a call does not grow with the history. `make bench` runs it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <unistd.h>

#include "vault/access.h"
#include "vault/canonical_vault.h"
#include "tools/dispatch_tool.h"
#include "plans/operation_history.h"
#include "plans/plan.h"
#include "bench_measures.h"
#include "vault_generator.h"
#include "vault/vault_walk.h"

namespace {

using qvl::core::Json;
using qvl::bench::ensure_vault;
using qvl::bench::median;
using qvl::bench::must;
using qvl::bench::peak_kib;
using qvl::bench::reset_peak;
using qvl::bench::time_ms;
namespace fs = std::filesystem;

constexpr int kHistory = 5000;
constexpr int kLinkingNotes = 100;
// The folders this benchmark writes into; removed before each phase, so both phases see
// the generated vault alone.
constexpr const char* kScratch = "zz-dispatch-bench";

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct Figure {
  double ms = 0;
  long peak_kib = 0;
};

// One side of the comparison: a configuration folder granting the vault, with its own
// history.
struct Side {
  std::string tag;
  fs::path config;
};

// The two sides are timed alternately, call by call, so that whatever else the machine
// does (another build's disk traffic slows every fsync) falls on both alike and the ratio
// shows the history alone.
class Bench {
 public:
  Bench(std::vector<Side> sides, fs::path vault, int runs)
      : sides_(std::move(sides)), vault_(std::move(vault)), runs_(runs) {}

  Json call(const Side& side, const std::string& name, const Json& args) {
    return must(qvl::core::dispatch_tool_unchecked(side.config, name, args), name);
  }

  using Step = std::function<void(const Side&, int)>;

  // Median of the timed part of `runs` calls on each side; `prepare` runs untimed before
  // each.
  std::vector<Figure> measure(int runs, const Step& prepare, const Step& timed) {
    std::vector<std::vector<double>> samples(sides_.size());
    std::vector<long> peaks(sides_.size(), 0);
    for (int i = 0; i < runs; ++i) {
      for (std::size_t s = 0; s < sides_.size(); ++s) {
        prepare(sides_[s], i);
        reset_peak();
        long before = peak_kib();
        samples[s].push_back(time_ms([&] { timed(sides_[s], i); }));
        peaks[s] = std::max(peaks[s], peak_kib() - before);
      }
    }
    std::vector<Figure> figures;
    for (std::size_t s = 0; s < sides_.size(); ++s) figures.push_back({median(samples[s]), peaks[s]});
    return figures;
  }

  std::map<std::string, std::vector<Figure>> run(const std::string& sample) {
    fs::remove_all(vault_ / kScratch);
    std::map<std::string, std::vector<Figure>> figures;
    auto none = [](const Side&, int) {};
    auto scratch = [](const Side& side) { return std::string(kScratch) + "/" + side.tag; };
    figures["get_status"] = measure(runs_ * 4, none, [&](const Side& side, int) { call(side, "get_status", Json::object()); });
    figures["read_note"] =
        measure(runs_ * 4, none, [&](const Side& side, int) { call(side, "read_note", {{"path", sample}}); });
    figures["search_notes (rare word)"] = measure(runs_, none, [&](const Side& side, int) {
      call(side, "search_notes", {{"query", qvl::bench::kRareWord}});
    });
    figures["create_note"] = measure(runs_ * 2, none, [&](const Side& side, int i) {
      call(side, "create_note",
           {{"path", fmt::format("{}/c{}.md", scratch(side), i)},
            {"content", "# new\n\nbody\n"},
            {"operationId", fmt::format("{}-create-{}", side.tag, i)}});
    });
    std::string revision;
    figures["patch_note"] = measure(
        runs_ * 2,
        [&](const Side& side, int i) {
          revision = call(side, "read_note", {{"path", fmt::format("{}/c{}.md", scratch(side), i)}})["revision"];
        },
        [&](const Side& side, int i) {
          call(side, "patch_note",
               {{"path", fmt::format("{}/c{}.md", scratch(side), i)},
                {"oldText", "body"},
                {"newText", "patched body"},
                {"expectedRevision", revision},
                {"operationId", fmt::format("{}-patch-{}", side.tag, i)}});
        });
    int move_runs = std::max(3, runs_ / 3);
    figures[fmt::format("plan_changes + apply_changes, move linked by {}", kLinkingNotes)] = measure(
        move_runs,
        [&](const Side& side, int i) {
          std::string folder = fmt::format("{}/m{}", scratch(side), i);
          write_file(vault_ / folder / "hub.md", "# hub\n");
          for (int k = 0; k < kLinkingNotes; ++k) {
            write_file(vault_ / folder / fmt::format("l{}.md", k), fmt::format("# l{}\n\nsee [[{}/hub]]\n", k, folder));
          }
          revision = call(side, "read_note", {{"path", folder + "/hub.md"}})["revision"];
        },
        [&](const Side& side, int i) {
          std::string folder = fmt::format("{}/m{}", scratch(side), i);
          Json plan = call(side, "plan_changes",
                           {{"changes", Json::array({{{"action", "move_note"},
                                                      {"path", folder + "/hub.md"},
                                                      {"destination", folder + "/hub-moved.md"},
                                                      {"expectedRevision", revision}}})},
                            {"operationId", fmt::format("{}-plan-{}", side.tag, i)}});
          if (plan["changes"].size() < static_cast<std::size_t>(kLinkingNotes)) {
            fmt::print(stderr, "the move rewrote only {} files\n", plan["changes"].size());
            std::exit(1);
          }
          call(side, "apply_changes", {{"planId", plan["planId"]}, {"confirmed", true}});
        });
    fs::remove_all(vault_ / kScratch);
    return figures;
  }

 private:
  std::vector<Side> sides_;
  fs::path vault_;
  int runs_;
};

// Committed operations written straight into the store: records like the ones a
// single-note write leaves, without growing the vault, so that the second phase differs
// from the first by the history alone.
void fill_history(const fs::path& config, const qvl::core::CanonicalVault& vault, const std::string& generation) {
  for (int i = 0; i < kHistory; ++i) {
    qvl::core::Plan plan;
    plan.id = fmt::format("history-{:05}", i);
    plan.generation = generation;
    plan.vault = vault.text();
    plan.operation = "create_note";
    plan.changes.push_back(qvl::core::make_change(fmt::format("history/{}.md", i), std::nullopt, "# note\n"));
    plan.fingerprint = "f";
    plan.request_fingerprint = "r";
    plan.status = qvl::core::PlanStatus::Committed;
    plan.result = Json{{"operationId", plan.id}, {"paths", Json::array({plan.changes[0].path})},
                       {"moves", Json::object()}, {"warnings", Json::array()}, {"status", "committed"}};
    if (auto saved = qvl::core::save_operation_record(config, vault, plan); !saved) {
      fmt::print(stderr, "history: {}\n", qvl::core::fault_to_string(saved.error()));
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = "bench-vault";
  int runs = 15;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--vault" && i + 1 < argc) {
      folder = argv[++i];
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(3, std::atoi(argv[++i]));
    } else {
      fmt::print(stderr, "usage: qvl-dispatch-bench [--vault FOLDER] [--runs N]\n");
      return 2;
    }
  }
  qvl::bench::VaultShape shape;
  ensure_vault(folder, shape);
  fs::remove_all(folder / kScratch);
  auto vault = qvl::core::canonical_vault(folder);
  if (!vault) return 1;
  auto notes = qvl::core::list_vault_notes(*vault);
  if (!notes || notes->empty()) return 1;
  std::string sample = (*notes)[notes->size() / 2];

  // Two grants of the same vault, each with a history of its own: none, and kHistory
  // committed operations.
  fs::path base = fs::temp_directory_path() / fmt::format("qvl-dispatch-bench-{}", ::getpid());
  fs::remove_all(base);
  std::vector<Side> sides = {{"empty", base / "empty"}, {"full", base / "full"}};
  for (const Side& side : sides) {
    qvl::core::Access wanted = qvl::core::default_access();
    wanted.enabled = true;
    wanted.vault_path = vault->text();
    wanted.write = true;
    wanted.manage = true;
    auto access = qvl::core::save_access(side.config, wanted);
    if (!access) return 1;
    if (side.tag == "full") {
      fmt::print("filling the history with {} committed operations ...\n", kHistory);
      fill_history(side.config, *vault, access->generation);
    }
  }

  Bench bench(sides, vault->path(), runs);
  auto figures = bench.run(sample);
  fs::remove_all(base);

  fmt::print("\nvault: {} notes; median of {} runs ({} for the move), the two histories alternating; through dispatch_tool\n\n", notes->size(), runs,
             std::max(3, runs / 3));
  fmt::print("{:<52} {:>10} {:>12} {:>7} {:>11} {:>11}  {}\n", "call", "no history", "5,000 records", "ratio",
             "peak KiB 0", "peak KiB 5k", "result");
  bool all_ok = true;
  for (const auto& [name, pair] : figures) {
    const Figure& before = pair[0];
    const Figure& after = pair[1];
    double ratio = after.ms / before.ms;
    bool ok = ratio <= 1.2;
    if (name == "create_note" || name == "patch_note") ok = ok && before.ms < 20 && after.ms < 20;
    all_ok = all_ok && ok;
    fmt::print("{:<52} {:>7.2f} ms {:>10.2f} ms {:>7.2f} {:>11} {:>11}  {}\n", name, before.ms, after.ms, ratio,
               before.peak_kib, after.peak_kib, ok ? "ok" : "MISSED");
  }
  fmt::print("\ntargets: single-note write < 20 ms; ratio <= 1.2; peak memory of a call independent of the history\n");
  return all_ok ? 0 : 3;
}
