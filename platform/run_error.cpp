#include "platform/run_error.h"

#include "platform/file_system.h"

#include <array>
#include <cerrno>

namespace rollshear {
namespace {

constexpr std::array kErrorCodes = {
    ErrorCodeInfo{ErrorCode::kFileNotFound, "a data file could not be opened: no such file"},
    ErrorCodeInfo{ErrorCode::kPathNotFound, "a data file could not be opened: no such directory"},
    ErrorCodeInfo{ErrorCode::kTooManyOpenFiles, "a data file could not be opened: too many open files"},
    ErrorCodeInfo{ErrorCode::kAccessDenied, "a data file could not be opened: access denied, or it is not a regular file (a directory, FIFO, device or socket)"},
    ErrorCodeInfo{ErrorCode::kOpenFailed, "a data file could not be opened or created for another reason"},
    ErrorCodeInfo{ErrorCode::kReadFailed, "a record could not be read: it lies beyond the end of its file, or the read failed"},
    ErrorCodeInfo{ErrorCode::kWriteFailed, "a record could not be written (disk full, or a device error)"},
    ErrorCodeInfo{ErrorCode::kCloseFailed, "a data file could not be closed"},
    ErrorCodeInfo{ErrorCode::kSizeFailed, "the size of a data file could not be taken"},
    ErrorCodeInfo{ErrorCode::kEraseFailed, "ALPHA.DAT could not be erased"},
    ErrorCodeInfo{ErrorCode::kFlushFailed, "a data file could not be flushed to disk"},
    ErrorCodeInfo{ErrorCode::kConsoleReadFailed, "the keyboard could not be read (end of input)"},
    ErrorCodeInfo{ErrorCode::kConsoleWriteFailed, "the screen could not be written"},
    ErrorCodeInfo{ErrorCode::kNoRoomOnDisk, "the disk has no room for the backup and the new name file"},
    ErrorCodeInfo{ErrorCode::kBackupFailed, "the backup of the data files could not be made"},
    ErrorCodeInfo{ErrorCode::kUnfinishedRun, "NAME2.TMP is there: a run that did not finish left it, and records may point into it"},
    ErrorCodeInfo{ErrorCode::kDataSetBusy, "another run is working on the data set"},
    ErrorCodeInfo{ErrorCode::kExchangeFailed, "NAME2.TMP could not take the place of NAME2.DAT; the walk is complete"},
    ErrorCodeInfo{ErrorCode::kChangedDuringRun, "another program changed the data files during the run"},
    ErrorCodeInfo{ErrorCode::kDataSetTooLarge, "the data set is larger than any this program takes"},
    ErrorCodeInfo{ErrorCode::kNameFileFull, "the new name file would need more than 65536 records"},
};

std::string Describe(const std::string& operation, const std::string& file, std::optional<std::int64_t> record) {
  std::string text = operation;
  if (!file.empty()) text += ", " + file;
  if (record) text += " record " + std::to_string(*record);
  return text;
}

}  // namespace

std::span<const ErrorCodeInfo> ErrorCodeTable() { return kErrorCodes; }

ErrorCode OpenErrorCode(int osError) {
  switch (osError) {
    case ENOENT: return ErrorCode::kFileNotFound;
    case ENOTDIR: return ErrorCode::kPathNotFound;
    case EMFILE:
    case ENFILE: return ErrorCode::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case kNotRegularFileError: return ErrorCode::kAccessDenied;
    default: return ErrorCode::kOpenFailed;
  }
}

RunError::RunError(ErrorCode code, std::string operation, std::string file, std::optional<std::int64_t> record)
    : std::runtime_error(Describe(operation, file, record)),
      code_(code),
      operation_(std::move(operation)),
      file_(std::move(file)),
      record_(record) {}

RunError RunError::WithAdvice(std::string advice) const {
  RunError copy = *this;
  copy.advice_ = std::move(advice);
  return copy;
}

std::string RunError::Report() const {
  return "Runtime error " + std::to_string(static_cast<int>(code_)) + ": " + what();
}

}  // namespace rollshear
