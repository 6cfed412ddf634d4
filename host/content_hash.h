#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrane {

/// A 64-bit hash of a run of bytes fed in pieces, the same whatever the pieces' sizes. Fast
/// (eight bytes a step) and good at telling a torn or changed file from its first version; it is
/// no defence against a forger, which the journal's owner and mode checks are.
class ContentHash {
 public:
  /// Feeds the next bytes.
  void Add(std::string_view bytes);

  /// The hash of every byte fed so far.
  std::uint64_t Value() const;

 private:
  void Mix(std::uint64_t word);

  std::uint64_t state_ = 0x9E3779B97F4A7C15u;
  std::uint64_t length_ = 0;
  unsigned char pending_[8] = {};
  std::size_t pending_size_ = 0;
};

/// The hash of `bytes` in one piece.
std::uint64_t HashOf(std::string_view bytes);

}  // namespace kestrane
