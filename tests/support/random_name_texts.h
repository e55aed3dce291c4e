// Texts for the tests of the name tree, drawn from few characters, so that
// equal keys, case variants and prefixes are common: mostly 17-character
// texts padded with NUL, some that share such a text's first 16 characters
// but have a 17th, some shorter or longer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "paf/name_file.h"
#include "paf/name_text.h"
#include "tests/support/faulty_file_system.h"

namespace rollshear::testing {

inline NameText RandomText(std::mt19937& random) {
  static constexpr char kAlphabet[] = {'a', 'A', 'b', 'B', 'z', ' ', '\0', '\x82', '\x01'};
  std::uniform_int_distribution<int> pick(0, sizeof(kAlphabet) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  const int shape = percent(random);
  std::size_t length = shape < 85 ? 1 + random() % 4 : random() % 21;
  NameText text;
  for (std::size_t i = 0; i < length; ++i) text += kAlphabet[pick(random)];
  if (shape < 70) text.resize(kNameTextSize, '\0');
  if (shape >= 70 && shape < 85) {
    text.resize(kNameTextSize - 1, '\0');
    text += 'b';
  }
  return text;
}

enum class Order { kRandom, kSorted, kReverse };

// |count| random texts, in |order| of their keys.
inline std::vector<NameText> Sequence(std::mt19937& random, std::size_t count, Order order) {
  std::vector<NameText> texts(count);
  std::generate(texts.begin(), texts.end(), [&] { return RandomText(random); });
  auto byKey = [](const NameText& a, const NameText& b) { return CompareKeys(KeyOf(a), KeyOf(b)) < 0; };
  if (order == Order::kSorted) std::stable_sort(texts.begin(), texts.end(), byKey);
  if (order == Order::kReverse) std::stable_sort(texts.rbegin(), texts.rend(), byKey);
  return texts;
}

// A new name file in memory, seeded as a run seeds it.
struct NewNameFile {
  explicit NewNameFile(bool withUsa) {
    fs.AddDirectory("/d");
    file = StartNewNameFile(fs, "/d/name2.tmp", withUsa, next);
  }
  FaultyFileSystem fs;
  std::unique_ptr<RecordFile> file;
  std::int32_t next = 0;
};

// |rounds| rounds of random texts, in each order in turn and seeded with
// and without "USA": |round|(number, texts, withUsa). The last |longRounds|
// have |longCount| texts each, the others up to |most|.
template <typename Round>
void ForRandomRounds(std::uint32_t seed, int rounds, std::size_t most, int longRounds, std::size_t longCount,
                     const Round& round) {
  std::mt19937 random(seed);
  for (int number = 0; number < rounds; ++number) {
    const auto order = static_cast<Order>(number % 3);
    const std::size_t count = number < rounds - longRounds ? 1 + random() % most : longCount;
    round(number, Sequence(random, count, order), number % 2 == 0);
  }
}

}  // namespace rollshear::testing
