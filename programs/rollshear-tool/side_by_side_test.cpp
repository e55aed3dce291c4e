#include "programs/rollshear-tool/side_by_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rollshear {
namespace {

// What one batch did: the runs begun, and the runs handed on, in order and
// on which thread.
struct Batch {
  std::mutex guard;
  std::set<std::size_t> begun;
  std::vector<std::size_t> finished;
  bool finishedElsewhere = false;
  std::atomic<bool> runElsewhere = false;
  std::atomic<bool> endAsked = false;

  std::size_t Run(std::size_t count, int jobs, const std::function<void(std::size_t)>& each) {
    const std::thread::id caller = std::this_thread::get_id();
    return RunSideBySide(
        count, jobs,
        [&](std::size_t i) {
          {
            const std::lock_guard<std::mutex> hold(guard);
            begun.insert(i);
          }
          if (std::this_thread::get_id() != caller) runElsewhere = true;
          each(i);
        },
        [&](std::size_t i) {
          finished.push_back(i);
          finishedElsewhere = finishedElsewhere || std::this_thread::get_id() != caller;
        },
        [&] { return endAsked.load(); });
  }

  // The runs handed on are 0, 1, ... in order, on the caller's thread.
  void ExpectHandedInOrder(std::size_t handed) const {
    std::vector<std::size_t> inOrder(handed);
    std::iota(inOrder.begin(), inOrder.end(), std::size_t{0});
    EXPECT_EQ(finished, inOrder);
    EXPECT_FALSE(finishedElsewhere);
  }
};

constexpr std::size_t kSets = 6;
const std::vector<int> kJobs = {1, 2, 3, 6, 64};

TEST(SideBySide, EveryRunIsMadeOnceAndHandedOnInTheOrderGiven) {
  for (const int jobs : kJobs) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    Batch batch;
    // The later runs end first, so that the order is the batch's doing.
    const std::size_t handed = batch.Run(kSets, jobs, [](std::size_t i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kSets - i));
    });
    EXPECT_EQ(handed, kSets);
    EXPECT_EQ(batch.begun.size(), kSets);
    batch.ExpectHandedInOrder(handed);
    EXPECT_EQ(batch.runElsewhere, jobs > 1) << "one job runs on the caller's thread, more on threads of their own";
  }
}

TEST(SideBySide, AnEndAskedForLetsTheRunsBegunEndAndBeginsNoOther) {
  for (const int jobs : kJobs) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    Batch batch;
    // Run 1 asks at once; the others take long enough that no thread is
    // free to begin another before it has.
    const std::size_t handed = batch.Run(kSets, jobs, [&batch](std::size_t i) {
      if (i == 1) {
        batch.endAsked = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    EXPECT_GE(handed, 2u) << "the run that asked for the end is handed on";
    EXPECT_LE(handed, std::max<std::size_t>(2, static_cast<std::size_t>(jobs))) << "only the runs in hand";
    batch.ExpectHandedInOrder(handed);
    EXPECT_EQ(batch.begun.size(), handed) << "every run begun, and no other, is handed on";
  }
}

TEST(SideBySide, ARunThatFailsEndsTheBatchWithItsFailureAndIsNotHandedOn) {
  for (const int jobs : kJobs) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    Batch batch;
    constexpr std::size_t kFailing = 2;
    // The others take long enough that none ends before the failure is
    // noted.
    EXPECT_THROW(batch.Run(kSets, jobs,
                           [](std::size_t i) {
                             if (i == kFailing) throw std::runtime_error("run 2 failed");
                             std::this_thread::sleep_for(std::chrono::milliseconds(30));
                           }),
                 std::runtime_error);
    EXPECT_LE(batch.finished.size(), kFailing);
    batch.ExpectHandedInOrder(batch.finished.size());
    EXPECT_LE(batch.begun.size(), kFailing + static_cast<std::size_t>(jobs))
        << "no run begins once one has failed, beyond those in hand";
  }
}

}  // namespace
}  // namespace rollshear
