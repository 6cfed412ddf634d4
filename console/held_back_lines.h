#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>

namespace kestrane {

/// Lines held back from a stream while it would break the screen (reasons for standard error
/// while it is the screen's terminal), kept where a signal handler can still write them if a
/// signal ends the run before they are written at its end. Only whole lines are kept, up to
/// kRoom bytes; lines beyond that are dropped here, as a write that must not wait drops them.
class HeldBackLines {
 public:
  /// The bytes kept for an end by a signal: more than a terminal or a pipe takes at once.
  static constexpr std::size_t kRoom = 16 * 1024;

  /// Keeps `line` (UTF-8, without its line end), followed by a line end, if it fits whole.
  void Hold(std::string_view line);

  /// The lines kept so far, each with its line end. Async-signal-safe: it only reads memory,
  /// and never finds a line half kept; bytes once kept do not change.
  std::string_view Kept() const noexcept { return {bytes_.data(), size_.load()}; }

 private:
  std::array<char, kRoom> bytes_{};
  std::atomic<std::size_t> size_{0};
};

}  // namespace kestrane
