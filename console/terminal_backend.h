#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/monotonic_clock.h"
#include "console/row_start_mark.h"
#include "console/screen_backend.h"

namespace kestrane {

/// How a terminal backend draws.
struct TerminalOptions {
  /// False when the user asked for no colour (NO_COLOR): no colour sequence is sent.
  bool colour = true;
  /// The columns the terminal shows, 1 to 80. Cells from this column on are not drawn, so that
  /// every screen row stays one terminal row on a narrower terminal.
  int columns = kScreenColumns;
  /// The clock that spaces out the redrawing of a row that only changes in place.
  MillisecondClock clock = CoarseMonotonicMilliseconds;
  /// How many times the terminal has been given back to the shell so far (a stop under job
  /// control): when the count moves, what the terminal shows is no longer known, and the
  /// cursor's row is drawn whole again where the cursor now is. Empty: never.
  std::function<unsigned()> times_given_back;
};

/// The screen on a VT/ANSI terminal (xterm and its kin, the Linux console, Windows Terminal).
/// The terminal keeps what is on it: the backend remembers what it drew on the cursor's row and
/// sends only the cells that changed, each as the UTF-8 of its code page 437 glyph in its
/// palette colour. New text is shown at once; a row that only changes in place (the running
/// line counter) is redrawn at most every 30 ms, so that the counter visibly runs without a
/// write per line. A finished row ends with CR LF: the terminal scrolls at its bottom, and
/// after exactly 80 columns its deferred wrap keeps the line end on the same row. The cursor is
/// hidden from the first output on; Finish shows it again and resets the attributes, and so
/// does the destructor when Finish never came. The screen is never cleared. After the terminal
/// was given back and taken again (job control), the rows already drawn stay as they are and
/// the cursor's row is drawn again on the row the cursor is on now.
class TerminalBackend : public ScreenBackend {
 public:
  /// Takes bytes to write; returns false when they could not all be written.
  using Sink = std::function<bool(std::string_view bytes)>;

  /// Hands every byte for the terminal to `sink`.
  TerminalBackend(Sink sink, TerminalOptions options);

  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  /// Gives the terminal back (cursor shown, attributes reset) if Finish did not.
  ~TerminalBackend() override;

  /// Always true: a person watches a terminal.
  bool interactive() const override { return true; }
  /// Draws the cells that changed, at once when they add text, else once 30 ms have passed
  /// since the last write. Looks only at the columns of `changed`, but at the whole row once
  /// after the cursor's row was changed for another.
  void Update(const Row& row, int cursor_column, ColumnSpan changed) override;
  /// Draws the rest of `row`, then CR LF into a row erased for the next text; writes.
  void EndRow(const Row& row) override;
  /// Draws the rest of `row` and moves up one row; the rest is drawn with the next change.
  void EnterRowAbove(const Row& row, const Row& above) override;
  /// Draws everything and writes it.
  void Flush(const Row& row, int cursor_column) override;
  /// Draws everything, places the cursor, shows it and resets the attributes; only the first
  /// call counts.
  void Finish(const Row& row, int cursor_column) override;

  /// Draws and writes the row as the last Update gave it, for a short wait the backend is not
  /// told of (the keyboard's wait for the rest of an escape sequence).
  void ShowPending();

  /// Whether the bytes written so far left the cursor at the start of a blank row (a finished
  /// row's line end, nothing drawn after it), for lines written at an end by a signal.
  const RowStartMark& row_start() const { return row_start_; }

 private:
  /// Appends the drawing of every cell of `row` that looks different from what is shown.
  void Render(const Row& row);
  /// Appends the drawing of `cell` at `column`, moving there first.
  void DrawCell(int column, const Cell& cell);
  /// Moves the terminal cursor right to `column` by writing the blanks shown before it, when
  /// that is short; returns whether it did.
  bool StepOverBlanks(int column);
  /// Appends a move of the terminal cursor to `column` of its row.
  void MoveToColumn(int column);
  /// Appends the change to palette colour `colour`, unless it is in force or colour is off.
  void SetColour(int colour);
  /// Forgets what the terminal shows once it has been given back since the last call.
  void NoticeGivingBack();
  /// Writes what is buffered; throws ScreenLost when it cannot.
  void WriteBuffer();

  Sink sink_;
  bool colour_;
  int columns_;
  MillisecondClock clock_;
  std::function<unsigned()> times_given_back_;
  unsigned given_back_seen_ = 0;  // the count of giving back when the terminal was last known
  std::string buffer_;
  Row shown_{};                 // what the terminal shows on the cursor's row
  Row latest_{};                // the cursor's row as the last call gave it
  bool whole_row_next_ = true;  // the next Update looks at every column (the row was changed)
  int terminal_column_ = -1;    // the terminal cursor's column; -1 when not known
  int terminal_colour_ = -1;    // the foreground colour in force on the terminal; -1 not known
  std::int64_t last_write_;     // clock time of the last write
  bool at_row_start_ = false;   // the buffer leaves the cursor at the start of a blank row
  RowStartMark row_start_;      // at_row_start_ as the bytes written leave it
  bool lost_ = false;           // a write failed: nothing more is written
  bool finished_ = false;
};

}  // namespace kestrane
