// The check both record file implementations make on every buffer.
#pragma once

#include <cstddef>
#include <stdexcept>

namespace rollshear {

// A buffer that is not exactly one record is a fault in the caller, not in
// the data: it must not look like a failed read of the file.
inline void RequireOneRecord(std::size_t bufferSize, std::size_t recordSize) {
  if (bufferSize != recordSize) throw std::invalid_argument("record buffer is not one record long");
}

inline void RequireWholeRecords(std::size_t bufferSize, std::size_t recordSize) {
  if (bufferSize == 0 || bufferSize % recordSize != 0) {
    throw std::invalid_argument("record buffer is not a whole number of records");
  }
}

}  // namespace rollshear
