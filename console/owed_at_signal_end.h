#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "console/held_back_lines.h"
#include "console/plain_backend.h"
#include "console/row_start_mark.h"
#include "console/signal_end_task.h"

namespace kestrane {

/// Writes what of `bytes` a stream takes at once, never waiting: the platform's
/// WriteWithoutBlocking, for a stream named by a `Stream` (a descriptor, a handle).
template <typename Stream>
using WriteWithoutWaiting = void (*)(Stream stream, std::string_view bytes) noexcept;

/// At an end by a signal, writes to its stream what the plain output is still owed: the row it
/// was on.
template <typename Stream, WriteWithoutWaiting<Stream> kWrite>
class OwedPlainOutput final : public SignalEndTask {
 public:
  /// Owes `stream` what `backend`, which writes to it, owes its output.
  OwedPlainOutput(Stream stream, const PlainBackend& backend)
      : stream_(stream), backend_(backend) {}

  /// Writes the row in progress, or the rest of the row being written.
  void RunAtSignalEnd() noexcept override {
    std::array<char, 1024> owed;
    const std::size_t size = backend_.OwedBytes(owed);
    kWrite(stream_, std::string_view(owed.data(), size));
  }

 private:
  Stream stream_;
  const PlainBackend& backend_;
};

/// At an end by a signal, writes to its stream the lines held back from it while it was the
/// screen, starting them on a row of their own, as at the end of a run.
template <typename Stream, WriteWithoutWaiting<Stream> kWrite>
class OwedHeldLines final : public SignalEndTask {
 public:
  /// Owes `stream` the lines held back from it. `screen` tells whether the screen drawn on it
  /// has its cursor at the start of a blank row; where it has not (a row in progress), the
  /// lines follow `row_end`, the bytes that end a row there. Both must outlive the task.
  OwedHeldLines(Stream stream, const RowStartMark& screen, std::string_view row_end)
      : stream_(stream), screen_(screen), row_end_(row_end) {}

  /// Where the lines are kept until then.
  HeldBackLines& lines() { return lines_; }

  /// Writes the lines kept so far, if any, on a row of their own.
  void RunAtSignalEnd() noexcept override {
    const std::string_view kept = lines_.Kept();
    if (kept.empty()) return;
    if (!screen_.AtRowStart()) kWrite(stream_, row_end_);
    kWrite(stream_, kept);
  }

 private:
  Stream stream_;
  const RowStartMark& screen_;
  std::string_view row_end_;
  HeldBackLines lines_;
};

}  // namespace kestrane
