// Work a run does beside its main line: flushes, checksums, the backup,
// copies and reads of large files. Every such task is started here, as the
// run's policy says: on a thread of its own, or deferred to the caller's
// thread until its result is wanted. A thread the system refuses (a limit
// on processes or threads) is then a stop with a report, never an abort.
#pragma once

#include <future>
#include <string>
#include <system_error>
#include <utility>

#include "platform/run_error.h"

namespace rollshear {

enum class SideWork {
  kOnThread,  // for file services that take calls from several threads at once
  kDeferred,  // on the caller's thread, when the result is asked for
};

// Starts |task| as |policy| says; its future gives the task's result or
// rethrows what it threw. A thread that cannot be started is a RunError
// (kThreadFailed) that says so.
template <typename Task>
auto StartSideWork(SideWork policy, Task&& task) {
  const std::launch launch = policy == SideWork::kOnThread ? std::launch::async : std::launch::deferred;
  try {
    return std::async(launch, std::forward<Task>(task));
  } catch (const std::system_error& error) {
    throw RunError(ErrorCode::kThreadFailed, "could not start a thread: " + error.code().message());
  }
}

}  // namespace rollshear
