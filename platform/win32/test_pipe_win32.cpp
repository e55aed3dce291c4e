/*
 * Carries bytes between a test's two pipe ends, held as C runtime descriptors: what Send writes,
 * Drain takes back without waiting for more.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/test_pipe.h"

namespace rollshear::testing {

TestPipe::TestPipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 1 << 20));
  // Binary mode keeps line ends and 0x1A as written. The descriptor now owns the handle, so _close
  // ends both.
  readEnd_ = _open_osfhandle(reinterpret_cast<intptr_t>(read), _O_RDONLY | _O_BINARY);
  writeEnd_ = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY | _O_BINARY);
}

void TestPipe::CloseOnce(int& fd) {
  if (fd >= 0) _close(fd);
  fd = -1;
}

void TestPipe::Send(const std::string& bytes) {
  ASSERT_EQ(_write(writeEnd_, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
}

std::string TestPipe::Drain() {
  std::string bytes;
  DWORD waiting = 0;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(readEnd_));
  // Peeking first matters: _read on an empty pipe whose write end is open would block.
  while (PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
    std::string chunk(waiting, '\0');
    const int count = _read(readEnd_, chunk.data(), waiting);
    if (count <= 0) break;
    bytes.append(chunk, 0, static_cast<std::size_t>(count));
  }
  return bytes;
}

}  // namespace rollshear::testing
