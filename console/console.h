#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "console/screen_backend.h"

namespace kestrane {

/// The 80-column text screen and the keyboard, as the sorting run uses them. The screen model
/// applies the line-fit rule, the deferred wrap after the last column, the cursor-left byte 29
/// and the move to a column; the backend only renders the rows it decides.
class Console {
 public:
  Console(ScreenBackend& backend, Keyboard& keyboard);

  /// Prints code page 437 text in the current colour, without a line end. If the text is longer
  /// than the columns left and the cursor is not in column 1, it starts on the next row. Byte 29
  /// moves the cursor one column left (from column 1 to the last column of the row above).
  void Print(std::string_view text);

  /// Prints `text` as Print does, then a line end.
  void PrintLine(std::string_view text = {});

  /// Sets the foreground colour, a palette number 0 to 15, for the texts printed next.
  void SetColour(int colour);

  /// Moves the cursor to `column` (1 to 80) of its row.
  void MoveToColumn(int column);

  /// Waits `ticks` of the 18.2-per-second clock, ended early by a key (which stays queued). Only
  /// a live display pauses.
  void Pause(int ticks);

  /// Takes the next queued key, if any, without waiting.
  std::optional<Key> PollKey();

  /// Marks the start of a list pass for the keyboard.
  void StartPass();

  /// Shows everything printed so far and gives the display back. Call once, at the end.
  void Finish();

 private:
  void PutGlyph(unsigned char glyph);
  void CursorLeft();
  void LineEnd();

  ScreenBackend& backend_;
  Keyboard& keyboard_;
  std::vector<Row> rows_above_;  // rows the cursor can still move back into, nearest last
  Row row_{};
  int column_ = 0;  // 0-based; kScreenColumns means just after the last column (deferred wrap)
  int colour_ = 7;
};

}  // namespace kestrane
