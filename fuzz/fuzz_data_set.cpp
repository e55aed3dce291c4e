// libFuzzer target: a whole small data set, rebuilt in memory with one of
// the option menu's selections.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const rollshear::fuzz::Finding finding = rollshear::fuzz::CheckDataSet({data, size})) {
    std::fprintf(stderr, "finding: %s\n", finding->c_str());
    std::abort();
  }
  return 0;
}
