// Child processes and environment variables for the tests of the POSIX
// services: a call that may hang or must run as another user goes to a
// child, and a variable a test changes is put back when it ends.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace rollshear::testing {

// Runs |call| in a child process that is killed after five seconds, so that
// a call that waits on a FIFO or reads on without end fails the test instead
// of hanging it. Gives the child's exit status (|call|'s result), nothing
// when it was killed or crashed.
inline std::optional<int> InChild(const std::function<int()>& call) {
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return std::nullopt;
  }
  if (child == 0) {
    std::signal(SIGALRM, SIG_DFL);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(5);
    _exit(call());
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// Runs |call| as a user without an entry in the password database, in a
// child process; kNoOtherUser when this process cannot become one (it does
// not run as root).
inline constexpr int kNoOtherUser = 125;
inline std::optional<int> AsUnlistedUser(const std::function<int()>& call) {
  uid_t unlisted = 48271;
  while (getpwuid(unlisted) != nullptr) ++unlisted;
  return InChild([&] {
    if (setgroups(0, nullptr) != 0 || setgid(unlisted) != 0 || setuid(unlisted) != 0) return kNoOtherUser;
    return call();
  });
}

// Puts an environment variable back as it was when the test ends.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedVariable() {
    if (value_) {
      setenv(name_, value_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};

}  // namespace rollshear::testing
