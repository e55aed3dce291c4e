/*
 * Shares the runs out among worker threads while the calling thread hands on the results in order.
 * Workers take the next index under one mutex, run it unlocked, then mark it done and wake the
 * caller. A failure or a request to end stops new runs from being taken, and a stored failure is
 * thrown again once the workers have joined.
 */
#include "programs/rollshear-tool/side_by_side.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace rollshear {

std::size_t RunSideBySide(std::size_t count, int jobs, const std::function<void(std::size_t)>& run,
                          const std::function<void(std::size_t)>& finished, const std::function<bool()>& endAsked) {
  std::mutex state;
  std::condition_variable changed;
  std::size_t begun = 0;
  // Set once no run will begin any more: all are begun, the end was asked,
  // or a run failed.
  bool noMore = false;
  std::exception_ptr failure;
  std::vector<bool> done(count, false);
  const auto next = [&]() -> std::optional<std::size_t> {
    const std::lock_guard<std::mutex> hold(state);
    if (begun == count || endAsked()) noMore = true;
    if (noMore) return std::nullopt;
    return begun++;
  };
  const auto work = [&] {
    while (const std::optional<std::size_t> at = next()) {
      std::exception_ptr failed;
      try {
        run(*at);
      } catch (...) {
        failed = std::current_exception();
      }
      const std::lock_guard<std::mutex> hold(state);
      if (failed) {
        if (!failure) failure = failed;
        noMore = true;
      } else {
        done[*at] = true;
      }
      changed.notify_all();
    }
    const std::lock_guard<std::mutex> hold(state);
    changed.notify_all();
  };
  // Declared after the state the threads use, so that they are joined before it is destroyed, even
  // if |finished| throws.
  std::vector<std::jthread> workers;
  if (jobs > 1 && count > 1) {
    try {
      for (std::size_t i = 0; i < std::min(static_cast<std::size_t>(jobs), count); ++i) workers.emplace_back(work);
    } catch (const std::system_error&) {
      // The threads begun do the work; without any, the caller's does.
    }
  }
  std::size_t handed = 0;
  if (workers.empty()) {
    for (; handed < count && !endAsked(); ++handed) {
      run(handed);
      finished(handed);
    }
    return handed;
  }
  for (; handed < count; ++handed) {
    std::unique_lock<std::mutex> hold(state);
    // With runs 0 to 2 begun when the end is asked, the caller still waits for each of them and
    // stops at 3. After a failure it stops at the first run not yet done.
    changed.wait(hold, [&] { return done[handed] || (noMore && (handed >= begun || failure)); });
    if (!done[handed]) break;
    hold.unlock();
    finished(handed);
  }
  workers.clear();
  if (failure) std::rethrow_exception(failure);
  return handed;
}

}  // namespace rollshear
