#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrane::line_bytes {

/// The unit in which line bytes are compared.
using Word = std::uint64_t;

/// The bytes in one Word.
inline constexpr std::size_t kWordBytes = sizeof(Word);

/// Returns the word that starts at `bytes`, read in the machine's own byte order.
inline Word LoadWord(const char* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

/// Returns the bits that differ between the words at offset `at` of `a` and `b`.
inline Word DifferingBits(const char* a, const char* b, std::size_t at) {
  return LoadWord(a + at) ^ LoadWord(b + at);
}

/// Returns the order of two bytes taken as signed 8-bit values.
inline int CompareSignedBytes(char a, char b) {
  return static_cast<int>(static_cast<signed char>(a)) -
         static_cast<int>(static_cast<signed char>(b));
}

/// Returns the order of `a` and `b` whose words at offset `at` differ in `differing_bits`
/// (not 0): that of the first byte in which they differ.
inline int CompareAtDifference(const char* a, const char* b, std::size_t at, Word differing_bits) {
  const int first_bit = std::endian::native == std::endian::little
                            ? std::countr_zero(differing_bits)
                            : std::countl_zero(differing_bits);
  const std::size_t first = at + static_cast<std::size_t>(first_bit) / 8;
  return CompareSignedBytes(a[first], b[first]);
}

/// Returns the line order of the first `count` bytes of `a` and `b`, or 0 when they are equal.
inline int CompareBytes(const char* a, const char* b, std::size_t count) {
  if (count < kWordBytes) {
    for (std::size_t k = 0; k < count; ++k) {
      if (a[k] != b[k]) return CompareSignedBytes(a[k], b[k]);
    }
    return 0;
  }
  // Most lines differ in their first word; past it, two words a step for long shared prefixes.
  if (const Word bits = DifferingBits(a, b, 0)) return CompareAtDifference(a, b, 0, bits);
  std::size_t k = kWordBytes;
  for (; k + 2 * kWordBytes <= count; k += 2 * kWordBytes) {
    const Word low = DifferingBits(a, b, k);
    const Word high = DifferingBits(a, b, k + kWordBytes);
    if ((low | high) != 0) {
      return low != 0 ? CompareAtDifference(a, b, k, low)
                      : CompareAtDifference(a, b, k + kWordBytes, high);
    }
  }
  if (k + kWordBytes <= count) {
    if (const Word bits = DifferingBits(a, b, k)) return CompareAtDifference(a, b, k, bits);
    k += kWordBytes;
  }
  // The last word ends at `count`; the bytes it shares with the word before are equal.
  if (k < count) {
    const std::size_t last = count - kWordBytes;
    if (const Word bits = DifferingBits(a, b, last)) return CompareAtDifference(a, b, last, bits);
  }
  return 0;
}

/// Returns the line order of `a` (`a_size` bytes) and `b` (`b_size` bytes): CompareLines.
inline int CompareLineBytes(const char* a, std::size_t a_size, const char* b, std::size_t b_size) {
  if (const int order = CompareBytes(a, b, a_size < b_size ? a_size : b_size)) return order;
  if (a_size == b_size) return 0;
  return a_size < b_size ? -1 : 1;
}

}  // namespace kestrane::line_bytes
