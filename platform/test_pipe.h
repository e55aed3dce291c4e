// An anonymous pipe for the console tests, as two descriptors of the C
// runtime (what the console takes on either host), each end closed once.
#pragma once

#include <string>

namespace rollshear::testing {

class TestPipe {
 public:
  TestPipe();
  ~TestPipe() {
    CloseReadEnd();
    CloseWriteEnd();
  }
  TestPipe(const TestPipe&) = delete;
  TestPipe& operator=(const TestPipe&) = delete;

  int readEnd() const { return readEnd_; }
  int writeEnd() const { return writeEnd_; }
  void CloseReadEnd() { CloseOnce(readEnd_); }
  void CloseWriteEnd() { CloseOnce(writeEnd_); }

  // Writes all of |bytes| (the pipe holds far more than the tests send).
  void Send(const std::string& bytes);
  // What is waiting in the pipe now, without blocking.
  std::string Drain();

 private:
  // Closes |fd| unless it is closed already, and marks it closed.
  static void CloseOnce(int& fd);

  int readEnd_ = -1;
  int writeEnd_ = -1;
};

}  // namespace rollshear::testing
