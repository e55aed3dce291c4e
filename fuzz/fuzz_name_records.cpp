// libFuzzer target: raw name records, read, edited and placed in a new tree.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const rollshear::fuzz::Finding finding = rollshear::fuzz::CheckNameRecords({data, size})) {
    std::fprintf(stderr, "finding: %s\n", finding->c_str());
    std::abort();
  }
  return 0;
}
