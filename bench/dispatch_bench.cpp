// Times tool calls through the dispatcher, frame and all (grant, lock, recovery scan,
// record, fsyncs), on the reading benchmark's vault: once with an empty history and once
// with 5,000 committed operations in it, to show that a call does not grow with the
// history. `make bench` runs it.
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

#include "access.h"
#include "canonical_vault.h"
#include "dispatch_tool.h"
#include "operation_history.h"
#include "plan.h"
#include "vault_generator.h"
#include "vault_walk.h"

namespace {

using qvl::core::Json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kHistory = 5000;
constexpr int kLinkingNotes = 100;
// The folders this benchmark writes into; removed before each phase, so both phases see
// the generated vault alone.
constexpr const char* kScratch = "zz-dispatch-bench";

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::size_t n = samples.size();
  return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

double time_ms(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

Json must(qvl::core::Result<Json> result, const std::string& what) {
  if (!result) {
    fmt::print(stderr, "{} failed: {}\n", what, qvl::core::fault_to_string(result.error()));
    std::exit(1);
  }
  return std::move(*result);
}

void ensure_vault(const fs::path& folder, const qvl::bench::VaultShape& shape) {
  fs::path stamp = folder / ".qvl-bench-shape";
  std::string want = qvl::bench::shape_stamp(shape);
  std::ifstream in(stamp);
  std::stringstream have;
  have << in.rdbuf();
  if (have.str() == want) return;
  fmt::print("generating {} notes in {} ...\n", shape.notes, folder.string());
  fs::remove_all(folder);
  qvl::bench::generate_vault(folder, shape);
  std::ofstream(stamp) << want;
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct Figure {
  double ms = 0;
  long peak_kib = 0;
};

class Bench {
 public:
  Bench(fs::path config, fs::path vault, int runs) : config_(std::move(config)), vault_(std::move(vault)), runs_(runs) {}

  Json call(const std::string& name, const Json& args) {
    return must(qvl::core::dispatch_tool_unchecked(config_, name, args), name);
  }

  // Median of the timed part of `runs` calls; `prepare` runs untimed before each.
  Figure measure(int runs, const std::function<void(int)>& prepare, const std::function<void(int)>& timed) {
    std::vector<double> samples;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
      prepare(i);
      reset_peak();
      long before = peak_kib();
      samples.push_back(time_ms([&] { timed(i); }));
      peak = std::max(peak, peak_kib() - before);
    }
    return {median(samples), peak};
  }

  std::map<std::string, Figure> phase(const std::string& tag, const std::string& sample) {
    fs::remove_all(vault_ / kScratch);
    std::map<std::string, Figure> figures;
    auto none = [](int) {};
    std::string scratch = std::string(kScratch) + "/" + tag;
    figures["get_status"] = measure(runs_ * 4, none, [&](int) { call("get_status", Json::object()); });
    figures["read_note"] = measure(runs_ * 4, none, [&](int) { call("read_note", {{"path", sample}}); });
    figures["search_notes (rare word)"] =
        measure(runs_, none, [&](int) { call("search_notes", {{"query", qvl::bench::kRareWord}}); });
    figures["create_note"] = measure(runs_ * 2, none, [&](int i) {
      call("create_note", {{"path", fmt::format("{}/c{}.md", scratch, i)},
                           {"content", "# new\n\nbody\n"},
                           {"operationId", fmt::format("{}-create-{}", tag, i)}});
    });
    std::string revision;
    figures["patch_note"] = measure(
        runs_ * 2,
        [&](int i) { revision = call("read_note", {{"path", fmt::format("{}/c{}.md", scratch, i)}})["revision"]; },
        [&](int i) {
          call("patch_note", {{"path", fmt::format("{}/c{}.md", scratch, i)},
                              {"oldText", "body"},
                              {"newText", "patched body"},
                              {"expectedRevision", revision},
                              {"operationId", fmt::format("{}-patch-{}", tag, i)}});
        });
    int move_runs = std::max(3, runs_ / 3);
    figures[fmt::format("plan_changes + apply_changes, move linked by {}", kLinkingNotes)] = measure(
        move_runs,
        [&](int i) {
          std::string folder = fmt::format("{}/m{}", scratch, i);
          write_file(vault_ / folder / "hub.md", "# hub\n");
          for (int k = 0; k < kLinkingNotes; ++k) {
            write_file(vault_ / folder / fmt::format("l{}.md", k), fmt::format("# l{}\n\nsee [[{}/hub]]\n", k, folder));
          }
          revision = call("read_note", {{"path", folder + "/hub.md"}})["revision"];
        },
        [&](int i) {
          std::string folder = fmt::format("{}/m{}", scratch, i);
          Json plan = call("plan_changes", {{"changes", Json::array({{{"action", "move_note"},
                                                                      {"path", folder + "/hub.md"},
                                                                      {"destination", folder + "/hub-moved.md"},
                                                                      {"expectedRevision", revision}}})},
                                            {"operationId", fmt::format("{}-plan-{}", tag, i)}});
          if (plan["changes"].size() < static_cast<std::size_t>(kLinkingNotes)) {
            fmt::print(stderr, "the move rewrote only {} files\n", plan["changes"].size());
            std::exit(1);
          }
          call("apply_changes", {{"planId", plan["planId"]}, {"confirmed", true}});
        });
    fs::remove_all(vault_ / kScratch);
    return figures;
  }

 private:
  fs::path config_, vault_;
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

  fs::path config = fs::temp_directory_path() / fmt::format("qvl-dispatch-bench-{}", ::getpid());
  fs::remove_all(config);
  qvl::core::Access wanted = qvl::core::default_access();
  wanted.enabled = true;
  wanted.vault_path = vault->text();
  wanted.write = true;
  wanted.manage = true;
  auto access = qvl::core::save_access(config, wanted);
  if (!access) return 1;

  Bench bench(config, vault->path(), runs);
  auto empty = bench.phase("empty", sample);
  fmt::print("filling the history with {} committed operations ...\n", kHistory);
  fill_history(config, *vault, access->generation);
  auto full = bench.phase("full", sample);
  fs::remove_all(config);

  fmt::print("\nvault: {} notes; median of {} runs ({} for the move); through dispatch_tool\n\n", notes->size(), runs,
             std::max(3, runs / 3));
  fmt::print("{:<52} {:>10} {:>12} {:>7} {:>11} {:>11}  {}\n", "call", "no history", "5,000 records", "ratio",
             "peak KiB 0", "peak KiB 5k", "result");
  bool all_ok = true;
  for (const auto& [name, before] : empty) {
    const Figure& after = full[name];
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
