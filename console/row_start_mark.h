#pragma once

#include <atomic>

namespace kestrane {

/// Whether a screen's cursor stands at the start of a blank row, as far as what has gone out to
/// the screen tells, kept where a signal handler (or the thread of a console event) can read
/// it: lines written on the screen at an end by a signal start a row of their own there, as at
/// the end of a run, only when it does not. While a write that moves the cursor is under way
/// it says so only when the cursor stands at such a start on both sides of the write.
class RowStartMark {
 public:
  /// Tells that the cursor does (or may not) stand at the start of a blank row.
  void Set(bool at_row_start) noexcept { at_row_start_.store(at_row_start); }

  /// Async-signal-safe: it only reads a lock-free atomic.
  bool AtRowStart() const noexcept { return at_row_start_.load(); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads the mark");
  std::atomic<bool> at_row_start_{false};
};

}  // namespace kestrane
