// The run-time error: a guarded console or file operation failed, and the
// program stops at once with the error's code as its exit status.
//
// One convention for results throughout: an operation whose failure stops
// the run throws RunError (a record file's reads and writes, the console,
// every check of the run above the platform). A service whose failure the
// caller must weigh first (a rename, a flush, an open, a lock) answers with
// its outcome instead: a bool, an optional, or a result that carries the
// operating system's error number (OpenResult, LockResult), and the caller
// throws the stop it means, with the words and code it knows.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace rollshear {

// The code the program ends with after a failed guarded operation of the
// console or of a file, as the README's table lists them. The run's own
// stops (no room, a failed backup, a full name file, ...) have codes of
// their own from 150 on, defined where they are made.
enum class ErrorCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kOpenFailed = 12,
  kReadFailed = 100,
  kWriteFailed = 101,
  kCloseFailed = 102,
  kSizeFailed = 103,
  kEraseFailed = 104,
  kFlushFailed = 105,
  kConsoleReadFailed = 106,
  kConsoleWriteFailed = 107,
};

// The code for a failed open, from the operating system's error number.
ErrorCode OpenErrorCode(int osError);

class RunError : public std::runtime_error {
 public:
  // |operation| is a few words ("read failed"); |file| the data file's own
  // name (NAME2.DAT) or empty; |record| the record number where there is one.
  RunError(ErrorCode code, std::string operation, std::string file = {},
           std::optional<std::int64_t> record = std::nullopt);

  ErrorCode code() const { return code_; }
  int exitStatus() const { return static_cast<int>(code_); }
  const std::string& operation() const { return operation_; }
  const std::string& file() const { return file_; }
  std::optional<std::int64_t> record() const { return record_; }

  // "Runtime error 100: read failed, NAME2.DAT record 70000"
  std::string Report() const;

  // What the user can do about it, shown on a line of its own after the
  // report; empty when there is nothing to add.
  const std::string& advice() const { return advice_; }
  RunError WithAdvice(std::string advice) const;

 private:
  ErrorCode code_;
  std::string operation_;
  std::string file_;
  std::optional<std::int64_t> record_;
  std::string advice_;
};

}  // namespace rollshear
