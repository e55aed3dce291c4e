/*
 * Checks with real signals and the real process mask that a hold delays the termination signals,
 * can be nested, and can outlast its scope. The tests put back the handler or mask they changed,
 * since both belong to the whole process.
 */
#include "platform/signal_hold.h"

#include <gtest/gtest.h>

#include <csignal>

namespace rollshear {
namespace {

// Written by the handler below, read by the test that installs it.
volatile std::sig_atomic_t terminationSeen = 0;

void NoteTermination(int) { terminationSeen = 1; }

bool IsBlocked(int signal) {
  sigset_t mask;
  // With a null set nothing is blocked: the call only reads the current mask.
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

TEST(TerminationSignalHoldTest, ASignalRaisedWhileHeldTakesEffectWhenTheHoldEnds) {
  struct sigaction noting {};
  struct sigaction previous {};
  noting.sa_handler = NoteTermination;
  sigemptyset(&noting.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &noting, &previous), 0);
  terminationSeen = 0;
  int seenWhileHeld = 0;
  bool askedBefore = true;
  bool askedAfter = false;
  {
    TerminationSignalHold hold;
    askedBefore = TerminationSignalHold::EndAsked();
    // The signal is blocked, so raise returns with it pending; unblocked, the handler would have
    // run before the return.
    raise(SIGTERM);
    seenWhileHeld = terminationSeen;
    askedAfter = TerminationSignalHold::EndAsked();
  }
  // sigprocmask delivers a pending signal it unblocks before it returns, so the handler has run by
  // now.
  const int seenAfter = terminationSeen;
  const bool askedOnceDelivered = TerminationSignalHold::EndAsked();
  sigaction(SIGTERM, &previous, nullptr);
  EXPECT_EQ(seenWhileHeld, 0) << "held back";
  EXPECT_FALSE(askedBefore) << "no signal yet";
  EXPECT_TRUE(askedAfter) << "the signal held is known";
  EXPECT_EQ(seenAfter, 1) << "delivered as the hold ended";
  EXPECT_FALSE(askedOnceDelivered) << "nothing held any more";
}

TEST(TerminationSignalHoldTest, HoldsEveryTerminationSignalAndPutsBackTheMaskAsItWas) {
  sigset_t hangupOnly;
  sigemptyset(&hangupOnly);
  sigaddset(&hangupOnly, SIGHUP);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &hangupOnly, &before);
  {
    TerminationSignalHold outer;
    {
      // The inner hold saves a mask in which all four signals are already blocked, so its end must
      // not release them for the outer one.
      TerminationSignalHold inner;
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) EXPECT_TRUE(IsBlocked(signal)) << "signal " << signal;
    EXPECT_FALSE(IsBlocked(SIGUSR1));
  }
  EXPECT_TRUE(IsBlocked(SIGHUP)) << "blocked before the hold, so blocked after";
  EXPECT_FALSE(IsBlocked(SIGINT));
  EXPECT_FALSE(IsBlocked(SIGTERM));
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

TEST(TerminationSignalHoldTest, AHoldKeptUntilExitLeavesTheSignalsHeld) {
  sigset_t before;
  sigprocmask(SIG_BLOCK, nullptr, &before);
  {
    TerminationSignalHold hold;
    hold.HoldUntilExit();
  }
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) EXPECT_TRUE(IsBlocked(signal)) << "signal " << signal;
  // The hold has left the mask as it was inside the scope, so the test restores it.
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace rollshear
