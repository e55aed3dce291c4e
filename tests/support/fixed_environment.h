// A host environment for tests: the home and state directories as set, a
// clock that moves on by one second at each reading, so that moments taken
// one after another differ and sort, and one process of a host of its own,
// which is the only one running there until the test starts another in its
// place (as after a kill or a power cut) or says that another runs too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_environment.h"

namespace rollshear::testing {

class FixedEnvironment : public HostEnvironment {
 public:
  void SetHomeDirectory(std::string path) { homeDirectory_ = std::move(path); }
  void SetStateDirectory(std::string path) { stateDirectory_ = std::move(path); }
  // The moment the next UtcTimestamp gives.
  void SetUtcTime(std::int64_t secondsSinceEpoch) { utcTime_ = secondsSinceEpoch; }

  // This process has ended, and another one of the host takes its place.
  void StartAnotherProcess() { ++process_.number; }
  // |process| runs too.
  void SetRunning(ProcessIdentity process) { running_.push_back(std::move(process)); }

  std::string HomeDirectory() override { return homeDirectory_; }
  std::string StateDirectory() override { return stateDirectory_; }
  std::string UtcTimestamp() override { return FormatUtcTimestamp(utcTime_++); }
  ProcessIdentity ThisProcess() override { return process_; }
  // By its number and start alone, as a system looks at its own processes.
  std::optional<bool> ProcessRunning(const ProcessIdentity& process) override {
    const auto same = [&process](const ProcessIdentity& other) {
      return process.number == other.number && process.start == other.start;
    };
    return same(process_) || std::any_of(running_.begin(), running_.end(), same);
  }

 private:
  std::string homeDirectory_ = "/home/user";
  std::string stateDirectory_ = "/home/user/.local/state";
  std::int64_t utcTime_ = 1767225600;  // 2026-01-01T00:00:00Z
  ProcessIdentity process_{"testhost", "posix", 4242, "boot 1"};
  std::vector<ProcessIdentity> running_;
};

}  // namespace rollshear::testing
