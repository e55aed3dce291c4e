/*
 * Passes test bytes through a real pipe and takes out what has arrived without waiting for more.
 */
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/test_pipe.h"

namespace rollshear::testing {

TestPipe::TestPipe() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(pipe(fds), 0);
  readEnd_ = fds[0];
  writeEnd_ = fds[1];
}

// The -1 left behind keeps a second call from closing a descriptor number reused since.
void TestPipe::CloseOnce(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void TestPipe::Send(const std::string& bytes) {
  ASSERT_EQ(write(writeEnd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string TestPipe::Drain() {
  std::string bytes;
  char chunk[4096];
  pollfd request{readEnd_, POLLIN, 0};
  // With a timeout of 0 an empty pipe ends the loop, where read alone would block.
  while (poll(&request, 1, 0) == 1 && (request.revents & POLLIN)) {
    ssize_t count = read(readEnd_, chunk, sizeof chunk);
    if (count <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  return bytes;
}

}  // namespace rollshear::testing
