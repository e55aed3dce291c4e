// Texts for the tests of the name tree, drawn from few characters, so that
// equal keys, case variants and prefixes are common: mostly 17-character
// texts padded with NUL, some that share such a text's first 16 characters
// but have a 17th, some shorter or longer.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

#include "paf/name_file.h"
#include "paf/name_text.h"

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

}  // namespace rollshear::testing
