#include "host/content_hash.h"

#include <algorithm>
#include <cstring>

namespace kestrane {
namespace {

constexpr std::uint64_t kMultiplier = 0xFF51AFD7ED558CCDu;

std::uint64_t WordAt(const unsigned char* bytes) {
  // Byte by byte, so that the hash is the same on every host, whatever its byte order.
  std::uint64_t word = 0;
  for (int k = 7; k >= 0; --k) word = (word << 8) | bytes[k];
  return word;
}

}  // namespace

void ContentHash::Mix(std::uint64_t word) {
  state_ = (state_ ^ word) * kMultiplier;
  state_ ^= state_ >> 29;
}

void ContentHash::Add(std::string_view bytes) {
  length_ += bytes.size();
  const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  if (pending_size_ > 0) {
    const std::size_t take = std::min(left, sizeof pending_ - pending_size_);
    std::memcpy(pending_ + pending_size_, next, take);
    pending_size_ += take;
    next += take;
    left -= take;
    if (pending_size_ < sizeof pending_) return;
    Mix(WordAt(pending_));
    pending_size_ = 0;
  }
  for (; left >= 8; next += 8, left -= 8) Mix(WordAt(next));
  std::memcpy(pending_, next, left);
  pending_size_ = left;
}

std::uint64_t ContentHash::Value() const {
  ContentHash last = *this;
  unsigned char tail[8] = {};
  std::memcpy(tail, pending_, pending_size_);
  last.Mix(WordAt(tail));
  last.Mix(length_);
  // A final avalanche, so that every input bit reaches every output bit.
  std::uint64_t value = last.state_;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53u;
  value ^= value >> 33;
  return value;
}

std::uint64_t HashOf(std::string_view bytes) {
  ContentHash hash;
  hash.Add(bytes);
  return hash.Value();
}

}  // namespace kestrane
