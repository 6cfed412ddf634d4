#pragma once

#include <functional>
#include <string>
#include <string_view>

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
/// nothing more is written and no call throws again.
class PlainBackend : public ScreenBackend {
 public:
  /// Takes bytes to write; returns false when they could not all be written.
  using Sink = std::function<bool(std::string_view bytes)>;

  /// Writes to the open file descriptor `fd` (not owned), ending every row with `line_end`.
  explicit PlainBackend(int fd = 1, std::string line_end = "\n");

  /// Hands the output to `sink`, ending every row with `line_end`.
  explicit PlainBackend(Sink sink, std::string line_end = "\n");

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

 private:
  void AppendRow(const Row& row);
  void WriteBuffer();

  Sink sink_;
  std::string line_end_;
  std::string buffer_;
  bool lost_ = false;
  bool finished_ = false;
};

}  // namespace kestrane
