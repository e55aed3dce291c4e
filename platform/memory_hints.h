// Hints to the operating system about large buffers. They never change
// what a buffer holds, only what filling it costs.
#pragma once

#include <cstddef>
#include <vector>

namespace rollshear {

// Asks for [data, data + bytes) to be backed by huge pages where the host
// has them: a buffer of many megabytes filled once then costs a few page
// faults instead of one per 4 KiB page. Does nothing for smaller buffers
// or where the host has no such pages.
void PreferHugePages(void* data, std::size_t bytes);

// Reserves room for |count| elements in |elements|, with huge pages
// preferred for it.
template <typename T>
void ReserveLarge(std::vector<T>& elements, std::size_t count) {
  elements.reserve(count);
  PreferHugePages(elements.data(), elements.capacity() * sizeof(T));
}

}  // namespace rollshear
