#pragma once

#include <cstdint>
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
  /// How many rows above the cursor's row the cursor-left byte can move back into: those of a
  /// 25-row screen with the cursor on its last row.
  static constexpr int kRowsAbove = 24;

  /// The byte that moves the cursor one column left instead of showing a glyph.
  static constexpr unsigned char kCursorLeft = 29;

  /// A console drawing on `backend` and reading `keyboard`; both must outlive it.
  Console(ScreenBackend& backend, Keyboard& keyboard);

  /// Prints code page 437 text in the current colour, without a line end. If the text's byte
  /// length is greater than the columns left and the cursor is not in column 1, it starts on
  /// the next row. Byte 29 moves the cursor one column left, erasing nothing (from column 1 to
  /// the last column of the row above, if the screen has one).
  void Print(std::string_view text);

  /// Prints `text` as Print does, then a line end. An empty text only ends the row.
  void PrintLine(std::string_view text = {});

  /// Sets the foreground colour, a palette number 0 to 15, for the texts printed next.
  void SetColour(int colour);

  /// Moves the cursor to `column` (1 to 80, clamped to that range) of its row.
  void MoveToColumn(int column);

  /// Waits `ticks` of the 18.2-per-second clock, ended early by a key (which stays queued). Shows
  /// everything printed first; only a live display pauses.
  void Pause(int ticks);

  /// True when a person watches the screen as it is drawn (a terminal or console), so that
  /// what is overwritten at once is still seen; false for a stream, which shows only rows.
  bool watched() const { return backend_.interactive(); }

  /// Shows everything printed so far, as before a wait: for a long piece of work during which
  /// nothing is printed.
  void Show();

  /// Takes the next queued key, if any, without waiting.
  std::optional<Key> PollKey();

  /// Marks the start of a list pass for the keyboard.
  void StartPass();

  /// Shows everything printed so far and gives the display back. Only the first call counts.
  void Finish();

 private:
  void Write(std::string_view text);
  void EndRow();
  void CursorLeft();

  ScreenBackend& backend_;
  Keyboard& keyboard_;
  std::vector<Row> rows_above_;  // rows the cursor can still move back into, nearest last
  std::vector<Row> rows_below_;  // rows the cursor left upward, still on the screen, nearest last
  Row row_{};
  ColumnSpan changed_;  // the columns of row_ written since the last call to the backend
  int column_ = 0;      // 0-based; kScreenColumns means just after the last column (deferred wrap)
  std::uint8_t colour_ = 7;
  bool finished_ = false;
};

}  // namespace kestrane
