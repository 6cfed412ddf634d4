#include "sort/line.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace kestrane {
namespace {

using Word = std::uint64_t;

Word LoadWord(const char* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

/// Returns the offset of the first byte in which two differing words differ, in text order.
std::size_t FirstDifferingByte(Word a, Word b) {
  const Word differing_bits = a ^ b;
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(differing_bits)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(differing_bits)) / 8;
  }
}

/// Returns the order of two bytes taken as signed 8-bit values.
int CompareSignedBytes(char a, char b) {
  return static_cast<int>(static_cast<signed char>(a)) -
         static_cast<int>(static_cast<signed char>(b));
}

}  // namespace

int CompareLines(Line a, Line b) {
  const std::size_t common = std::min(a.size(), b.size());
  const char* const pa = a.data();
  const char* const pb = b.data();
  std::size_t k = 0;
  // A word at a time until the first difference; only the differing byte needs the signed look.
  for (; k + sizeof(Word) <= common; k += sizeof(Word)) {
    const Word wa = LoadWord(pa + k);
    const Word wb = LoadWord(pb + k);
    if (wa != wb) {
      const std::size_t at = k + FirstDifferingByte(wa, wb);
      return CompareSignedBytes(pa[at], pb[at]);
    }
  }
  for (; k < common; ++k) {
    if (pa[k] != pb[k]) return CompareSignedBytes(pa[k], pb[k]);
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace kestrane
