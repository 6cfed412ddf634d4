#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(_MSC_VER)
#include <stdlib.h>
#endif

#include "sort/line.h"
#include "sort/line_bytes.h"

namespace kestrane {

/// A line made ready to be compared with many other lines, as a pivot is: its first bytes are
/// held as one number that orders as the bytes do, so most comparisons take one load.
class PreparedLine {
 public:
  /// Prepares `line`, which must outlive this object.
  explicit PreparedLine(Line line) : line_(line), head_(HasHead(line) ? HeadOf(line) : 0) {}

  /// The bytes a head holds.
  static constexpr std::size_t kHeadBytes = 8;

  /// Returns the head of `line` (see HeadOf), a line shorter than a head padded with bytes that
  /// order below every byte: heads that differ order as their lines do; equal heads say nothing
  /// when a line is shorter than a head.
  static std::uint64_t PaddedHeadOf(Line line) {
    if (HasHead(line)) return HeadOf(line);
    // 0x80 becomes 0 in a head, the least value of a byte.
    char bytes[kHeadBytes];
    std::memset(bytes, 0x80, sizeof bytes);
    std::memcpy(bytes, line.data(), line.size());
    return HeadOf(Line(bytes, kHeadBytes));
  }

  /// Returns the order of `other` against the prepared line, as CompareLines(other, line) does.
  int Compare(Line other) const {
    if (HasHead(line_) && HasHead(other)) {
      const std::uint64_t head = HeadOf(other);
      if (head != head_) return head < head_ ? -1 : 1;
      // Inline rather than a call: equal heads are common among duplicates and long prefixes.
      return line_bytes::CompareLineBytes(other.data() + kHeadBytes, other.size() - kHeadBytes,
                                          line_.data() + kHeadBytes, line_.size() - kHeadBytes);
    }
    return CompareLines(other, line_);
  }

 private:
  static bool HasHead(Line line) { return line.size() >= kHeadBytes; }

  /// Returns the first eight bytes of `line` as a number whose unsigned order is the line order
  /// of those bytes: the first byte most significant, each with its top bit flipped so that
  /// 0x80..0xFF count below 0x00..0x7F.
  static std::uint64_t HeadOf(Line line) {
    std::uint64_t head;
    std::memcpy(&head, line.data(), sizeof head);
    if constexpr (std::endian::native == std::endian::little) head = ByteSwap(head);
    return head ^ 0x8080808080808080u;
  }

  /// Returns `word` with its bytes in the opposite order.
  static std::uint64_t ByteSwap(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap64(word);
#elif defined(_MSC_VER)
    return _byteswap_uint64(word);
#else
    std::uint64_t swapped = 0;
    for (std::size_t k = 0; k < sizeof word; ++k, word >>= 8)
      swapped = (swapped << 8) | (word & 0xFF);
    return swapped;
#endif
  }

  Line line_;
  std::uint64_t head_;
};

}  // namespace kestrane
