/*
 * Tests InstanceStart::begin, which settles whether this launch is the first instance. The first
 * launch gets a listener, and its serve hands each received message to a callback. A later launch
 * sends its message to that listener and reports handed_over. Messages over the serve limit are
 * dropped, and the rest arrive in order and byte for byte. When the first instance ends, its
 * socket file goes and the next launch becomes first. When the lock is held but nothing answers, a
 * launch is neither first nor handed over.
 */
#include "single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace qvl::sys {
namespace {

// Collects messages from the serving callback so the test can block until a given number have
// arrived.
class Inbox {
 public:
  void put(std::string message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    changed_.notify_all();
  }
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return messages_.size() >= count; });
    // Returns a copy of every message so far, which may be more than `count`.
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
};

TEST(SingleInstance, TheFirstLaunchListensAndLaterOnesHandOver) {
  testing::TempDir dir;
  // A socket file left by a crashed instance must not keep the next one from listening.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string name = (dir / "app-sic.sock").string();
    // name.size() + 1 copies the terminating NUL as well.
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  // The message of the first launch goes nowhere, since no one else is listening.
  auto first = InstanceStart::begin(dir.path(), "app", "unused");
  ASSERT_TRUE(first) << describe(first.error());
  ASSERT_TRUE(first->first.has_value());
  EXPECT_FALSE(first->handed_over);
  Inbox inbox;
  // Messages longer than 64 bytes are dropped.
  first->first->serve(64, [&](std::string message) { inbox.put(std::move(message)); });

  // Seven bytes with a NUL inside; a string built from a C string would end at "/w".
  std::string with_nul("/w\0a.md", 7);
  for (const auto& message : {with_nul, std::string(65, 'x'), std::string("second")}) {
    auto later = InstanceStart::begin(dir.path(), "app", message);
    ASSERT_TRUE(later) << describe(later.error());
    EXPECT_FALSE(later->first.has_value());
    EXPECT_TRUE(later->handed_over);
  }
  // The message over the limit is dropped; the others arrive whole, in order.
  EXPECT_EQ(inbox.wait_for(2), (std::vector<std::string>{with_nul, "second"}));

  // Destroying the first instance removes its socket file and gives up its guard.
  first->first.reset();
  EXPECT_FALSE(std::filesystem::exists(dir / "app-sic.sock"));
  auto next = InstanceStart::begin(dir.path(), "app", "x");
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->first.has_value()) << "the guard ends with the first instance";
}

TEST(SingleInstance, ALaunchThatFindsNoListenerRunsOnItsOwn) {
  testing::TempDir dir;
  // The lock is held but no socket listens, as if the first instance were still starting or had
  // hung.
  auto held = try_lock_file(dir / "app-sim.lock");
  ASSERT_TRUE(held && *held);
  auto later = InstanceStart::begin(dir.path(), "app", "x");
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->first.has_value());
  EXPECT_FALSE(later->handed_over);
}

}  // namespace
}  // namespace qvl::sys
