#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "console/output_sink.h"
#include "console/screen_backend.h"

namespace kestrane {

/// The screen as a plain text stream, for output that is not a terminal (a pipe, a log file).
/// Each row is written when it is finished (a line end, a wrap, or the end of the program) as
/// the UTF-8 of its glyphs with trailing blanks (0x20) removed, then a line end; no control
/// sequences, so a log reads like the screen and a running counter shows only its last value.
/// A row is written again each time it is finished again after the cursor moved back into it
/// with the cursor-left byte, and a row the cursor leaves upward is written when it holds
/// anything, so that a stream, which cannot go back, still shows all that the screen showed.
/// Each finished row is written at once, with one write. After a write has failed (ScreenLost)
/// nothing more is written and no call throws again. What the output is still owed if the
/// program ends now (the row in progress, or the rest of a row being written) can be had at
/// any moment, from a signal handler too, so that an end by a signal loses no row.
class PlainBackend : public ScreenBackend {
 public:
  /// Hands the output to `sink`, ending every row with `line_end`.
  explicit PlainBackend(std::unique_ptr<OutputSink> sink, std::string line_end = "\n");

  /// Always false: a stream is not watched as it is drawn, so there is no pause.
  bool interactive() const override { return false; }
  /// Does nothing: a row is written only when it is finished.
  void Update(const Row& row, int cursor_column, ColumnSpan changed) override;
  /// Writes `row` at once.
  void EndRow(const Row& row) override;
  /// Writes `row` if it holds anything but blanks; the row above comes when it ends.
  void EnterRowAbove(const Row& row, const Row& above) override;
  /// Nothing to write: finished rows are out already, and the unfinished row waits.
  void Flush(const Row& row, int cursor_column) override;
  /// Writes `row` if it holds anything but blanks; later calls do nothing.
  void Finish(const Row& row, int cursor_column) override;

  /// Puts into `out` (as much as fits) what the output would still be owed if the program
  /// ended now: the rest of a row whose write has begun, or else the row in progress written
  /// as Finish writes it. Gives the byte count. Async-signal-safe: it only reads memory, and
  /// what it reads is always whole, whenever it interrupts the backend.
  std::size_t OwedBytes(std::span<char> out) const noexcept;

 private:
  void AppendRow(const Row& row);
  void WriteBuffer();
  /// Keeps `columns` of the row in progress for OwedBytes, all of them after a row change.
  void KeepInProgress(const Row& row, ColumnSpan columns);

  std::unique_ptr<OutputSink> sink_;
  std::string line_end_;
  std::string buffer_;
  bool lost_ = false;
  bool finished_ = false;
  // The row in progress, twice: one copy is changed while the other is the one to read, so a
  // signal never finds a row half changed.
  std::array<Row, 2> in_progress_{};
  std::atomic<int> readable_copy_{0};
  bool whole_row_next_ = false;  // the next Update keeps every column (the row was changed)
  // A row being written, and how much of it is out, as the sink tells.
  std::atomic<const char*> sending_{nullptr};
  std::atomic<std::size_t> sending_size_{0};
  std::atomic<std::size_t> sent_{0};
};

}  // namespace kestrane
