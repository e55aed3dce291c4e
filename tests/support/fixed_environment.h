// A host environment for tests: the home and state directories as set, and
// a clock that moves on by one second at each reading, so that moments taken
// one after another differ and sort.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/host_environment.h"

namespace rollshear::testing {

class FixedEnvironment : public HostEnvironment {
 public:
  void SetHomeDirectory(std::string path) { homeDirectory_ = std::move(path); }
  void SetStateDirectory(std::string path) { stateDirectory_ = std::move(path); }
  // The moment the next UtcTimestamp gives.
  void SetUtcTime(std::int64_t secondsSinceEpoch) { utcTime_ = secondsSinceEpoch; }

  std::string HomeDirectory() override { return homeDirectory_; }
  std::string StateDirectory() override { return stateDirectory_; }
  std::string UtcTimestamp() override { return FormatUtcTimestamp(utcTime_++); }

 private:
  std::string homeDirectory_ = "/home/user";
  std::string stateDirectory_ = "/home/user/.local/state";
  std::int64_t utcTime_ = 1767225600;  // 2026-01-01T00:00:00Z
};

}  // namespace rollshear::testing
