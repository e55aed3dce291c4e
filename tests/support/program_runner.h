// Runs a built program as a child process, without a shell: its stdin fed
// from a pipe, its stdout and stderr captured, its environment pointed away
// from the user's own files, and a timeout after which it is killed, so that
// a program waiting for input that never comes cannot hang the tests.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rollshear::testing {

// A bind mount made for the child alone, in a mount namespace of its own:
// |target| then shows |source|'s bytes and cannot be erased or renamed over
// (EBUSY) while the child runs. Needs the right to create the namespace.
struct BindMount {
  std::string source;
  std::string target;
  bool readOnly = false;  // writes through |target| then fail with EROFS
};

struct RunOptions {
  std::vector<std::string> arguments;
  std::string input;
  // Set in the child's environment on top of the test's own. HOME and
  // XDG_STATE_HOME are always set: to scratch directories unless given here.
  std::map<std::string, std::string> environment;
  // The child's working directory; the test's own when empty.
  std::string workingDirectory;
  std::chrono::milliseconds timeout{20000};
  std::vector<BindMount> bindMounts;
  // Standard output into this file instead of the pipe (/dev/full: every
  // write fails, as on a full disk), when set.
  std::string outputFile;
  // Standard input closed instead of a pipe: the program's first open takes
  // descriptor 0. |input| must be empty.
  bool inputClosed = false;
  // The most descriptors the child may have open (RLIMIT_NOFILE), when set.
  std::optional<int> openFileLimit;
  // The child can start no thread, as under a low limit of processes: each
  // new thread fails with EAGAIN (a seccomp filter, on Linux on x86-64).
  bool threadsRefused = false;
  // The child runs as this user (and group of the same number), with no
  // other groups, after the bind mounts are made; the test must be root.
  std::optional<unsigned> user;
};

struct ProgramRun {
  std::string output;  // stdout
  std::string errors;  // stderr
  // The exit status when the program exited; -1 when a signal ended it.
  int exitStatus = -1;
  int signal = 0;
  bool timedOut = false;
};

// The exit status a child gives when it could not set itself up (the
// namespace, a mount, the working directory or the exec failed); stderr then
// says what failed.
inline constexpr int kSetupFailedStatus = 125;

ProgramRun RunProgram(const std::string& program, const RunOptions& options);

// |program| with |arguments| and nothing else given but the folder of its
// backups, XDG_STATE_HOME.
ProgramRun RunWithStateHome(const std::string& program, std::vector<std::string> arguments,
                            const std::string& stateHome);

// Makes |mounts| in a mount namespace of the calling process's own; for a
// child after fork, before it execs the program. A step that fails ends the
// child with kSetupFailedStatus.
void MakeBindMounts(const std::vector<BindMount>& mounts);

// The environment of a child: the test's own with |overrides| on top.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& overrides);
// Pointers to |texts| and a null pointer after them, for execve.
std::vector<char*> PointersTo(std::vector<std::string>& texts);

// Whether a bind mount in a private mount namespace makes erasing the
// mounted-over file fail here; |why| tells what failed when it does not.
bool BindMountBlocksErase(std::string& why);

}  // namespace rollshear::testing
