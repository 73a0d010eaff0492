/*
 * Runs start_refused against temporary install folders, one case per lease or pair file. A waiting
 * child process acts as the installer, so a lease can name its pid and start time.
 */
#include "shell-core/start_refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "process_identity.h"
#include "temp_dir.h"
#include "waiting_child.h"

namespace qvl::shell {
namespace {

TEST(StartRefusal, RefusesALiveOrUnreadableLeaseAndABrokenPairOnly) {
  testing::WaitingChild installer;
  auto identity = sys::process_identity(installer.pid());
  ASSERT_TRUE(identity && identity->running);
  // The lease names the child's pid with its real start time, or that time plus one, so the same
  // pid reads as a live installer or as an ended one.
  auto live = R"({"owner":)" + std::to_string(installer.pid()) + R"(,"started":)" +
              std::to_string(identity->started) + "}";
  auto ended = R"({"owner":)" + std::to_string(installer.pid()) + R"(,"started":)" +
               std::to_string(identity->started + 1) + "}";
  struct Case {
    std::string name;
    std::function<void(testing::TempDir&)> prepare;
    bool refused;
  };
  for (const auto& c : std::vector<Case>{
           {"nothing to check", [](auto&) {}, false},
           {"live lease", [&](auto& d) { d.write(".qvl-update.json", live); }, true},
           {"lease of an ended installer", [&](auto& d) { d.write(".qvl-update.json", ended); }, false},
           {"malformed lease", [](auto& d) { d.write(".qvl-update.json", "{"); }, true},
           {"pair naming other programs",
            [](auto& d) {
              d.write("quorvel", "app");
              d.write("qvl-mcp", "launcher");
              // The pair record's app and mcp values do not belong to the two files written beside
              // it, and the case expects a refusal.
              d.write(".qvl-pair.json", R"({"app":")" + std::string(64, 'a') + R"(","mcp":")" +
                                            std::string(64, 'b') + R"("})");
            },
            true}}) {
    testing::TempDir install;
    c.prepare(install);
    EXPECT_EQ(start_refused(install / "quorvel"), c.refused) << c.name;
  }
  EXPECT_FALSE(start_refused(std::nullopt)) << "no own path: start without checks";
}

}  // namespace
}  // namespace qvl::shell
