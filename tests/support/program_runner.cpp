/*
 * Forks a child with pipes for its standard streams, lets it set itself up and exec, then moves
 * data through the pipes with poll and reaps it. RunProgram builds the argument and environment
 * arrays before the fork, so the child just uses its copy of them. One deadline, also fixed before
 * the fork, covers both Exchange and Collect. What FailSetup writes in the child travels over the
 * stderr pipe into the run's errors.
 */
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <optional>

#include "tests/support/data_set_builder.h"
#include "tests/support/program_command.h"

extern char** environ;

namespace rollshear::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int read = -1;
  int write = -1;
};

// dup2 copies do not inherit O_CLOEXEC, so execve leaves the program its standard streams but
// closes these ends. Otherwise it would hold the write end of its own stdin and see no end of
// input.
Pipe MakePipe() {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0) return {};
  return {fds[0], fds[1]};
}

// Resetting to -1 makes a second call harmless, which RunProgram relies on when it closes ends
// that Exchange may already have closed.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Only async-signal-safe calls may follow a fork: the message is written
// with write() and the child leaves with _exit().
[[noreturn]] void FailSetup(const char* what) {
  const char* reason = std::strerror(errno);
  const std::array<const char*, 4> parts = {"setup failed: ", what, ": ", reason};
  for (const char* part : parts) {
    if (write(STDERR_FILENO, part, std::strlen(part)) < 0) break;
  }
  if (write(STDERR_FILENO, "\n", 1) < 0) _exit(kSetupFailedStatus);
  _exit(kSetupFailedStatus);
}

// From now on a clone that makes a thread fails with EAGAIN, as when a
// limit of processes is reached, while a fork still works. clone3 is
// refused as unknown, so that the C library falls back to clone, whose
// flags the filter can read.
void RefuseThreads() {
  // Jump counts are instructions to skip, so they must be recounted when one is added or removed.
  // For a fork through clone, CLONE_THREAD is not set and the jump of 1 passes over the EAGAIN
  // return to the final allow; a call such as read skips 3 from the __NR_clone test to the same
  // place. The architecture is checked first because system call numbers depend on it.
  const std::array<sock_filter, 11> filter = {{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  }};
  const sock_fprog program{static_cast<unsigned short>(filter.size()), const_cast<sock_filter*>(filter.data())};
  // Without CAP_SYS_ADMIN the kernel refuses a filter unless this is set, and the change of user
  // may already have happened.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) FailSetup("PR_SET_NO_NEW_PRIVS");
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) FailSetup("seccomp");
}

// Runs in the child and does not return. The streams come first so that later failures can be
// reported through the stderr pipe; the mounts come before the change of user, which gives up the
// privileges they need.
[[noreturn]] void BecomeProgram(const RunOptions& options, char* const* argv,
                                char* const* envp, const Pipe& in, const Pipe& out, const Pipe& err) {
  if (dup2(in.read, STDIN_FILENO) < 0 || dup2(out.write, STDOUT_FILENO) < 0 || dup2(err.write, STDERR_FILENO) < 0) {
    _exit(kSetupFailedStatus);
  }
  // Opened without O_CREAT, so the file must exist, and before chdir, so a relative path starts
  // from the test's own directory.
  if (!options.outputFile.empty()) {
    const int output = open(options.outputFile.c_str(), O_WRONLY);
    if (output < 0 || dup2(output, STDOUT_FILENO) < 0) FailSetup("the output file");
    close(output);
  }
  // Closed after the output file is opened, since that open would otherwise be handed descriptor
  // 0.
  if (options.inputClosed) close(STDIN_FILENO);
  MakeBindMounts(options.bindMounts);
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) FailSetup("chdir");
  if (options.openFileLimit) {
    const auto limit = static_cast<rlim_t>(*options.openFileLimit);
    const rlimit limits{limit, limit};
    if (setrlimit(RLIMIT_NOFILE, &limits) != 0) FailSetup("setrlimit(RLIMIT_NOFILE)");
  }
  // The user goes last: once setuid has given up root, the groups can no longer be changed.
  if (options.user && (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0)) {
    FailSetup("setuid");
  }
  if (options.threadsRefused) RefuseThreads();
  execve(argv[0], argv, envp);
  FailSetup("execve");
}

// Feeds |input| and collects both outputs until the child closes them or the
// deadline passes. Returns false on a timeout.
bool Exchange(const std::string& input, Pipe& in, Pipe& out, Pipe& err, ProgramRun& run, Clock::time_point deadline) {
  std::size_t written = 0;
  // A blocking write of more than the pipe holds would wait for the child,
  // which may itself wait for us to read its output.
  fcntl(in.write, F_SETFL, fcntl(in.write, F_GETFL) | O_NONBLOCK);
  if (input.empty()) CloseFd(in.write);
  while (out.read >= 0 || err.read >= 0) {
    // poll ignores entries whose descriptor is negative and leaves their revents at 0, so closed
    // ends drop out by themselves.
    std::array<pollfd, 3> fds = {{{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR) return false;
    std::array<char, 4096> buffer{};
    // Makes one read per pass, after poll has reported the descriptor. A hang-up without data also
    // sets revents; read then returns 0 and the end is closed, which lets the loop finish.
    auto drain = [&buffer](pollfd& fd, int& owned, std::string& into) {
      if (fd.fd < 0 || fd.revents == 0) return;
      const ssize_t n = read(fd.fd, buffer.data(), buffer.size());
      if (n > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        CloseFd(owned);
      }
    };
    drain(fds[0], out.read, run.output);
    drain(fds[1], err.read, run.errors);
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = (fds[2].revents & POLLOUT) != 0
                            ? write(in.write, input.data() + written, input.size() - written)
                            : -1;
      // A write may take part of the input: with 100000 bytes and room for 65536, the next pass
      // offers the remaining 34464.
      if (n > 0) written += static_cast<std::size_t>(n);
      // A child that stops reading early closes its end: the rest is dropped.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) CloseFd(in.write);
    }
  }
  return true;
}

// Waits for the child until the deadline (it may close its outputs and go
// on running), then kills it.
void Collect(pid_t child, bool timedOut, Clock::time_point deadline, ProgramRun& run) {
  int status = 0;
  // waitpid has no timeout, so it is polled with short sleeps. It is asked before the clock is
  // read, so a child found finished is not counted as late.
  while (!timedOut) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      timedOut = true;
      break;
    }
    usleep(1000);
  }
  // The blocking waitpid reaps the killed child. One that exited just before the kill keeps its
  // own exit status, though timedOut is set.
  if (timedOut) {
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  run.timedOut = timedOut;
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}

}  // namespace

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Leaves out what an override replaces, so the name is not listed twice: with HOME overridden,
    // "HOME=/root" gives the name "HOME" and is skipped.
    if (!overrides.contains(name)) entries.push_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers lead into the strings' own buffers, so |texts| must outlive them and stay unchanged
// until execve.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void MakeBindMounts(const std::vector<BindMount>& mounts) {
  if (mounts.empty()) return;
  if (unshare(CLONE_NEWNS) != 0) FailSetup("unshare(CLONE_NEWNS)");
  // Keeps the mounts below from reaching the test's own namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) FailSetup("making / private");
  for (const BindMount& bind : mounts) {
    if (mount(bind.source.c_str(), bind.target.c_str(), nullptr, MS_BIND, nullptr) != 0) FailSetup("bind mount");
    // The first MS_BIND call ignores MS_RDONLY, so read-only takes a remount of its own.
    if (bind.readOnly &&
        mount(nullptr, bind.target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      FailSetup("read-only remount");
    }
  }
}

// When a pipe or the fork fails, the result keeps exitStatus -1, signal 0 and timedOut false, with
// the reason in errors.
ProgramRun RunProgram(const std::string& program, const RunOptions& options) {
  // A child that exits before reading all its input must not kill the test
  // with SIGPIPE; the failed write is handled instead.
  signal(SIGPIPE, SIG_IGN);

  ScratchDirectory scratchHome;
  std::map<std::string, std::string> environment = options.environment;
  environment.try_emplace("HOME", scratchHome.path());
  environment.try_emplace("XDG_STATE_HOME", scratchHome / "state");

  std::vector<std::string> argumentTexts = ProgramCommand(program);
  argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environmentTexts = ChildEnvironment(environment);
  std::vector<char*> argv = PointersTo(argumentTexts);
  std::vector<char*> envp = PointersTo(environmentTexts);

  Pipe in = MakePipe();
  Pipe out = MakePipe();
  Pipe err = MakePipe();
  ProgramRun run;
  if (in.read < 0 || out.read < 0 || err.read < 0) {
    run.errors = "pipe failed";
    return run;
  }
  const Clock::time_point deadline = Clock::now() + options.timeout;
  const pid_t child = fork();
  if (child == 0) BecomeProgram(options, argv.data(), envp.data(), in, out, err);
  // If the parent kept the write ends, its reads would not reach end of file when the child exits,
  // and Exchange would run to the deadline.
  CloseFd(in.read);
  CloseFd(out.write);
  CloseFd(err.write);
  if (child < 0) {
    run.errors = "fork failed";
  } else {
    const bool finished = Exchange(options.input, in, out, err, run, deadline);
    Collect(child, !finished, deadline, run);
  }
  CloseFd(in.write);
  CloseFd(out.read);
  CloseFd(err.read);
  return run;
}

bool BindMountBlocksErase(std::string& why) {
  ScratchDirectory scratch;
  const std::string source = scratch / "source";
  const std::string target = scratch / "target";
  WriteFileBytes(source, BytesOf("source"));
  WriteFileBytes(target, BytesOf("target"));
  const pid_t child = fork();
  if (child == 0) {
    MakeBindMounts({{source, target}});
    // _exit keeps the child from running the destructor of |scratch| and the test's exit handlers.
    // Status 0 stands for the one wanted result, an unlink refused with EBUSY.
    _exit(unlink(target.c_str()) != 0 && errno == EBUSY ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) < 0) {
    why = "fork failed";
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  why = WIFEXITED(status) && WEXITSTATUS(status) == kSetupFailedStatus
            ? "no private mount namespace with a bind mount here (needs CAP_SYS_ADMIN)"
            : "erasing a file under a bind mount did not fail with EBUSY";
  return false;
}

ProgramRun RunWithStateHome(const std::string& program, std::vector<std::string> arguments,
                            const std::string& stateHome) {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.environment["XDG_STATE_HOME"] = stateHome;
  return RunProgram(program, options);
}

}  // namespace rollshear::testing
