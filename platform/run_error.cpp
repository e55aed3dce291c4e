/*
 * Composes an error's message once, at construction; Report later only puts the numbered heading
 * before it, and AsRunError brings other exceptions into the same form.
 */
#include "platform/run_error.h"

#include <cerrno>
#include <new>

#include "platform/file_system.h"

namespace rollshear {
namespace {

std::string Describe(const std::string& operation, const std::string& file, std::optional<std::int64_t> record) {
  std::string text = operation;
  if (!file.empty()) text += ", " + file;
  // With no file the record follows the operation directly, as in "read failed record 7".
  if (record) text += " record " + std::to_string(*record);
  return text;
}

}  // namespace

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

// The base is initialised before the members, so Describe reads both strings before the moves
// below empty them.
RunError::RunError(ErrorCode code, std::string operation, std::string file, std::optional<std::int64_t> record)
    : std::runtime_error(Describe(operation, file, record)),
      code_(code),
      operation_(std::move(operation)),
      file_(std::move(file)),
      record_(record) {}

RunError RunError::WithAdvice(std::string advice) const {
  // The message is already composed, so the advice shows in neither what() nor Report().
  RunError copy = *this;
  copy.advice_ = std::move(advice);
  return copy;
}

RunError AsRunError(const std::exception& caught) {
  // Tested first: the last return would replace a RunError's own code with kUnexpectedFailure and
  // drop its advice.
  if (const auto* error = dynamic_cast<const RunError*>(&caught)) return *error;
  if (dynamic_cast<const std::bad_alloc*>(&caught) != nullptr) {
    return RunError(ErrorCode::kUnexpectedFailure, "memory ran out");
  }
  return RunError(ErrorCode::kUnexpectedFailure, std::string("unexpected failure: ") + caught.what());
}

std::string ReportHeading(ErrorCode code) { return "Runtime error " + std::to_string(ExitStatus(code)) + ": "; }

std::string RunError::Report() const { return ReportHeading(code_) + what(); }

}  // namespace rollshear
