// The update watch in-process, with a real lease file and a real lease owner; the
// service it stops is a flag.

#include "update_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "server_test_support.h"

namespace qvl::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts a watch on `install` and records when it stops the service.
class Watch {
 public:
  Watch(const fs::path& install, std::shared_ptr<InflightGate> gate)
      : thread_(update_watcher, UpdateWatch{install, std::move(gate), [this] { stopped(); }}) {}

  bool wait_stopped() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, testing::kPatience, [&] { return stopped_; });
  }
  bool has_stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  std::jthread& thread() { return thread_; }

 private:
  void stopped() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  std::jthread thread_;  // last: stopped and joined first
};

TEST(UpdateWatcher, ALeaseThatCannotBeReadEndsTheServerLikeALiveOne) {
  qvl::testing::TempDir install;
  install.write(".qvl-update.json", "not a lease");
  auto gate = std::make_shared<InflightGate>();
  ::testing::internal::CaptureStderr();
  Watch watch(install.path(), gate);
  ASSERT_TRUE(watch.wait_stopped());
  watch.thread().join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(kUpdateNotice) + "\n");
  EXPECT_TRUE(gate->draining());
}

TEST(UpdateWatcher, WaitsForTheLastCallEvenWhenTheLeaseIsGoneAgain) {
  qvl::testing::TempDir install;
  auto gate = std::make_shared<InflightGate>();
  auto call = InflightGate::begin(gate);

  // A tool call found the lease first and started the drain; the installer has
  // cancelled since, so the watch finds no lease, only the draining gate.
  gate->drain();
  ::testing::internal::CaptureStderr();
  Watch watch(install.path(), gate);
  std::this_thread::sleep_for(300ms);  // a few rounds of the watch, not a deadline
  EXPECT_FALSE(watch.has_stopped());
  call->release();
  ASSERT_TRUE(watch.wait_stopped());
  watch.thread().join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(kUpdateNotice) + "\n");
}

TEST(UpdateWatcher, StopsQuietlyWhenTheServiceEndsFirst) {
  qvl::testing::TempDir install;
  testing::LiveHelper installer;
  auto gate = std::make_shared<InflightGate>();
  auto call = InflightGate::begin(gate);
  install.write(".qvl-update.json", installer.live_lease());
  {
    // Draining behind a call that does not end: the service ended by itself.
    Watch watch(install.path(), gate);
    while (!gate->draining()) std::this_thread::sleep_for(10ms);
    watch.thread().request_stop();
    watch.thread().join();
    EXPECT_FALSE(watch.has_stopped());
  }
  {
    // Polling without a lease.
    qvl::testing::TempDir empty;
    auto idle = std::make_shared<InflightGate>();
    Watch watch(empty.path(), idle);
    watch.thread().request_stop();
    watch.thread().join();
    EXPECT_FALSE(watch.has_stopped());
    EXPECT_FALSE(idle->draining());
  }
}

}  // namespace
}  // namespace qvl::server
