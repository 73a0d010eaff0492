/*
 * Tests UnixSocketClient against a plain listening socket set up by the fixture.
 * connect_unix_socket tells a missing socket file (ENOENT) from one nobody listens on
 * (ECONNREFUSED). read_line reads up to a byte limit and a deadline and reports how it ended: at a
 * newline, at end of stream, too long, timed out or stopped. write_all sends everything and turns
 * a closed peer into an error. peer_is_same_user compares the listener's credentials with this
 * user.
 */
#include "unix_socket_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace qvl::sys {
namespace {

using End = UnixSocketClient::Line::End;
using Clock = std::chrono::steady_clock;

// Binds and listens at `path`; a path longer than sun_path is cut short by strncpy.
int listen_at(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; sending stops early on an error or a
// zero-byte send.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

class UnixSocketClientTest : public ::testing::Test {
 protected:
  void SetUp() override { listener_ = listen_at(socket_); }
  void TearDown() override { ::close(listener_); }

  // Connects a client and answers it together with the server's end of the connection.
  std::pair<UnixSocketClient, int> connected() {
    auto client = connect_unix_socket(socket_);
    EXPECT_TRUE(client) << (client ? "" : describe(client.error()));
    // Takes the connection the client just made, giving the server end that the test writes to and
    // closes.
    int server = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(server, 0);
    return {std::move(*client), server};
  }

  testing::TempDir dir_;
  std::filesystem::path socket_ = dir_ / "agent.sock";
  int listener_ = -1;
};

TEST(ConnectUnixSocket, TellsAMissingSocketFromAStaleOne) {
  testing::TempDir dir;
  auto absent = connect_unix_socket(dir / "none.sock");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().code, ENOENT);

  ::close(listen_at(dir / "stale.sock"));  // the file stays, nobody listens
  auto stale = connect_unix_socket(dir / "stale.sock");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, ECONNREFUSED);
}

TEST_F(UnixSocketClientTest, ReadsOneLineWithinItsLimit) {
  struct Case {
    std::string sent;
    bool close_after;
    End end;
    std::string text;
  };
  // Limit 10 bytes, "\n" included.
  for (const auto& c : std::vector<Case>{
           {"abc\n", false, End::newline, "abc\n"},
           {"abc\nignored", false, End::newline, "abc\n"},
           {"abc", true, End::end_of_stream, "abc"},
           {"", true, End::end_of_stream, ""},
           {"123456789\n", false, End::newline, "123456789\n"},
           {"1234567890", true, End::end_of_stream, "1234567890"},
           {"1234567890\n", false, End::too_long, ""},
           {std::string(100, 'x'), false, End::too_long, ""},
       }) {
    // The cases show that ten bytes ended by end of stream fit the limit, while ten bytes plus a
    // newline are too long and give empty text.
    auto [client, server] = connected();
    send_all(server, c.sent);
    // Closing only the server's write side gives the client end-of-stream while the connection
    // stays open.
    if (c.close_after) ::shutdown(server, SHUT_WR);
    auto line = client.read_line(10, Clock::now() + std::chrono::minutes(1));
    ASSERT_TRUE(line) << c.sent;
    EXPECT_EQ(line->end, c.end) << c.sent;
    EXPECT_EQ(line->text, c.text) << c.sent;
    ::close(server);
  }
}

TEST_F(UnixSocketClientTest, LongLinesArriveWholeAcrossManyReads) {
  auto [client, server] = connected();
  std::string big(100'000, 'y');
  // A separate writer is needed because 100,000 bytes are more than the socket buffer holds, so
  // sending would block until the client reads.
  std::thread writer([&, server = server] { send_all(server, big + "\n"); });
  auto line = client.read_line(200'000, Clock::now() + std::chrono::minutes(1));
  writer.join();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->end, End::newline);
  EXPECT_EQ(line->text, big + "\n");
  ::close(server);
}

TEST_F(UnixSocketClientTest, ASilentPeerEndsAtTheDeadlineOrTheStop) {
  auto [client, server] = connected();
  // A deadline of now returns timed_out without waiting for data.
  auto late = client.read_line(10, Clock::now());
  ASSERT_TRUE(late);
  EXPECT_EQ(late->end, End::timed_out);

  std::stop_source stop;
  // The stop may come before the read starts or while it waits; either way it must end with
  // `stopped`.
  std::thread stopper([&] { stop.request_stop(); });
  auto stopped = client.read_line(10, Clock::now() + std::chrono::hours(1), stop.get_token());
  stopper.join();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->end, End::stopped);
  ::close(server);
}

TEST_F(UnixSocketClientTest, WritesEverythingAndSurvivesAClosedPeer) {
  auto [client, server] = connected();
  std::string big(1'000'000, 'z');  // far more than the socket buffer holds
  std::string got;
  std::thread reader([&, server = server] {
    char buffer[65536];
    ssize_t n;
    // The reader stops once it has every byte or the connection ends.
    while (got.size() < big.size() && (n = ::recv(server, buffer, sizeof buffer, 0)) > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(client.write_all(big));
  reader.join();
  EXPECT_EQ(got, big);

  ::close(server);  // the peer is gone: an error, not a SIGPIPE
  // A second large write cannot fit in the buffer, so it meets the closed peer.
  auto written = client.write_all(big);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().code == EPIPE || written.error().code == ECONNRESET)
      << describe(written.error());
}

TEST_F(UnixSocketClientTest, KnowsAListenerOfTheSameUser) {
  auto [client, server] = connected();
  // The server end is accepted by this same process, so the user matches.
  EXPECT_EQ(client.peer_is_same_user().value(), true);
  ::close(server);
}

TEST(UnixSocketPeer, KnowsAListenerOfAnotherUser) {
  // Only root can switch the child's uid to 65534.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
  testing::TempDir dir;
  auto socket = dir / "foreign.sock";
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // Credentials are taken when the listener starts listening: bind as root (the folder
    // is root's), then become nobody and listen.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    // `ok` reports whether every step from socket() to listen() succeeded.
    char ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0 &&
              ::listen(fd, 4) == 0;
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  // The parent connects only if the child is listening. The child is killed and reaped before the
  // final assertion, so it is not left running.
  if (ok) {
    auto client = connect_unix_socket(socket);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->peer_is_same_user().value(), false);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(ok) << "the listener could not drop to uid 65534";
}

}  // namespace
}  // namespace qvl::sys
