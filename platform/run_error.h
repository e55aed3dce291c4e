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

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rollshear {

// The code the program ends with when it stops: a guarded console or file
// operation failed (2 to 12 for an open, as DOS numbers them, and 100 to
// 107), or the run found a reason of its own to stop (40 to 49). Those have
// a band that no other convention uses, so that a script can tell "another
// run is working" from anything else: no DOS error has a number from 37 to
// 49, <sysexits.h> begins at 64, the shell's own are 126 and 127 and 128 +
// N (killed by signal N), and a Windows program ended by Ctrl-C
// (0xC000013A) shows as 58 where only 8 bits of its status are kept (wine,
// a POSIX shell). The one list of them: the table in HACKING.md and the
// manual's list give each code with the words of kErrorCodeMeanings.
enum class ErrorCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kOpenFailed = 12,
  kNoRoomOnDisk = 40,
  kBackupFailed = 41,
  kUnfinishedRun = 42,
  kDataSetBusy = 43,
  kExchangeFailed = 44,
  kChangedDuringRun = 45,
  kDataSetTooLarge = 46,
  kThreadFailed = 47,
  kUnexpectedFailure = 48,
  kNameFileFull = 49,
  kReadFailed = 100,
  kWriteFailed = 101,
  kCloseFailed = 102,
  kSizeFailed = 103,
  kEraseFailed = 104,
  kFlushFailed = 105,
  kConsoleReadFailed = 106,
  kConsoleWriteFailed = 107,
};

struct ErrorCodeMeaning {
  ErrorCode code;
  std::string_view meaning;
};

// What each code means, in the words of the user's documents.
inline constexpr auto kErrorCodeMeanings = std::to_array<ErrorCodeMeaning>({
    {ErrorCode::kFileNotFound, "a data file could not be opened: no such file"},
    {ErrorCode::kPathNotFound, "a data file could not be opened: no such directory"},
    {ErrorCode::kTooManyOpenFiles, "a data file could not be opened: too many open files"},
    {ErrorCode::kAccessDenied,
     "a data file could not be opened or changed: in use by another program, read-only, access denied, or it "
     "is not a regular file of one name (a directory, FIFO, device or socket, a symbolic link, or a file with "
     "another name, a hard link), or the data directory cannot be listed"},
    {ErrorCode::kOpenFailed, "a data file could not be opened or created for another reason"},
    {ErrorCode::kNoRoomOnDisk, "the disk has no room for the backup and the new name file"},
    {ErrorCode::kBackupFailed,
     "the backup of the data files could not be made, or could not note how far the run got"},
    {ErrorCode::kUnfinishedRun,
     "a run or a restore did not finish: NAME2.TMP is there and records may point into it, a restore is under "
     "way, or a run made its exchange but its backup does not note it"},
    {ErrorCode::kDataSetBusy, "another run (or a restore or completion) is working on the data set"},
    {ErrorCode::kExchangeFailed,
     "NAME2.TMP could not take the place of NAME2.DAT; the walk is complete (see complete)"},
    {ErrorCode::kChangedDuringRun, "another program changed the data files during the run"},
    {ErrorCode::kDataSetTooLarge, "the data set is larger than 512 MiB"},
    {ErrorCode::kThreadFailed, "a thread could not be started (the system's limit of processes or threads)"},
    {ErrorCode::kUnexpectedFailure,
     "the program failed in a way that has no code of its own (memory ran out, say); the report says how"},
    {ErrorCode::kNameFileFull, "the new name file would need more than 65536 records"},
    {ErrorCode::kReadFailed, "a record could not be read: it lies beyond the end of its file, or the read failed"},
    {ErrorCode::kWriteFailed, "a record could not be written (disk full, or a device error)"},
    {ErrorCode::kCloseFailed, "a data file could not be closed"},
    {ErrorCode::kSizeFailed, "the size of a data file could not be taken"},
    {ErrorCode::kEraseFailed, "ALPHA.DAT could not be erased (the rebuild is complete and the data set whole)"},
    {ErrorCode::kFlushFailed, "a data file could not be flushed to disk"},
    {ErrorCode::kConsoleReadFailed, "the keyboard could not be read (end of input)"},
    {ErrorCode::kConsoleWriteFailed, "the screen could not be written"},
});

// The exit status a stop with |code| ends the program with.
constexpr int ExitStatus(ErrorCode code) { return static_cast<int>(code); }

// "Runtime error 42: ", the start of the report of a stop with |code|.
std::string ReportHeading(ErrorCode code);

// The code for a failed open, from the operating system's error number.
ErrorCode OpenErrorCode(int osError);

class RunError : public std::runtime_error {
 public:
  // |operation| is a few words ("read failed"); |file| the data file's own
  // name (NAME2.DAT) or empty; |record| the record number where there is one.
  RunError(ErrorCode code, std::string operation, std::string file = {},
           std::optional<std::int64_t> record = std::nullopt);

  ErrorCode code() const { return code_; }
  int exitStatus() const { return ExitStatus(code_); }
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

// |caught| as the stop it is: a RunError as it stands, any other exception
// (memory that ran out, say) as a kUnexpectedFailure that names it, so that
// every stop ends with a report and a code.
RunError AsRunError(const std::exception& caught);

}  // namespace rollshear
