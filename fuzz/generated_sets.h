// Generated data sets rich in what a walk that keeps slot outcomes can get
// wrong: 17-character texts with no NUL, trailing blanks and NULs,
// letter-case variants of one text, one text behind many slots of different
// kinds and levels. The same seed always gives the same set, so that the
// suite and the fuzz corpus share them.
#pragma once

#include <cstdint>
#include <random>

#include "fuzz/fuzz_checks.h"

namespace rollshear::fuzz {

// Forty people and fifteen couples over sixty texts, every slot filled; the
// selection is left to the caller.
DataSetInput GeneratedDataSet(std::uint32_t seed);

// The number (as SelectionNumber reads it) of option set |optionSet| of the
// 27 (county option optionSet % 3, state option optionSet / 3 % 3, USA
// option optionSet / 9), with level answers drawn from |random| even for the
// options left blank.
unsigned OptionSetNumber(int optionSet, std::mt19937& random);

}  // namespace rollshear::fuzz
