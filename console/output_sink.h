#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

namespace kestrane {

/// Where a screen backend's bytes go: a file, a pipe, a terminal, or a capture in tests.
class OutputSink {
 public:
  virtual ~OutputSink() = default;

  /// Writes all of `bytes`, waiting for room as long as it takes, and raises `sent` by the count
  /// of each part of them that has gone out, so that an end by a signal can tell what of them
  /// is still to go. Returns false when they could not all be written (a closed pipe, a full
  /// disk).
  virtual bool Write(std::string_view bytes, std::atomic<std::size_t>& sent) = 0;
};

}  // namespace kestrane
