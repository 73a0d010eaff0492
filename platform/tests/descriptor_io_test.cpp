#include "descriptor_io.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "unique_fd.h"

namespace qvl::sys {
namespace {

// The two kinds of standard output a parent hands a child: a pipe, and the stream
// socket pair that Node starts its children with. Both ends block, as a parent leaves
// them.
struct Channel {
  const char* kind;
  UniqueFd read_end;
  UniqueFd write_end;
};

Channel open_channel(bool socket) {
  int fds[2];
  int made = socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : ::pipe2(fds, O_CLOEXEC);
  if (made != 0) throw std::runtime_error("pipe2/socketpair");
  Channel channel{socket ? "socket pair" : "pipe", {}, {}};
  channel.read_end.reset(fds[0]);
  channel.write_end.reset(fds[1]);
  return channel;
}

bool ready_for_output(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLOUT) != 0;
}

// A reader that does not read: every write the descriptor reports ready for returns at
// once (a blocking one would hang the test), takes more than one page at a time, and
// the bytes arrive whole and in order.
TEST(WriteWithoutBlocking, FillsTheRoomOfAPeerThatDoesNotRead) {
  std::string payload(4 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 23);
  for (bool socket : {false, true}) {
    Channel channel = open_channel(socket);
    const bool stream_socket = is_stream_socket(channel.write_end.get());
    std::size_t done = 0;
    std::size_t largest = 0;
    while (done < payload.size() && ready_for_output(channel.write_end.get())) {
      auto put = write_without_blocking(channel.write_end.get(), stream_socket, payload.data() + done,
                                        payload.size() - done);
      if (!put) {
        EXPECT_EQ(put.error().code, EAGAIN) << channel.kind;
        break;
      }
      ASSERT_GT(*put, 0u) << channel.kind;
      largest = std::max(largest, *put);
      done += *put;
    }
    EXPECT_GT(largest, static_cast<std::size_t>(PIPE_BUF)) << channel.kind;
    EXPECT_LT(done, payload.size()) << channel.kind << ": the peer holds all of it";

    std::string arrived(done, '\0');
    std::size_t got = 0;
    while (got < done) {
      auto read = read_some(channel.read_end.get(), arrived.data() + got, done - got);
      ASSERT_TRUE(read && *read > 0) << channel.kind;
      got += *read;
    }
    EXPECT_TRUE(arrived == payload.substr(0, done)) << channel.kind;
    EXPECT_TRUE(ready_for_output(channel.write_end.get())) << channel.kind << ": room again once read";
  }
}

}  // namespace
}  // namespace qvl::sys
