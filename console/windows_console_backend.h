#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "console/monotonic_clock.h"
#include "console/row_start_mark.h"
#include "console/screen_backend.h"
#include "console/windows_clock.h"
#include "console/windows_console_api.h"
#include "console/windows_console_modes.h"
#include "console/windows_stream_screen.h"

namespace kestrane {

/// How a Windows console backend draws.
struct WindowsConsoleOptions {
  /// False when the user asked for no colour (NO_COLOR): all text keeps the start attribute.
  bool colour = true;
  /// The clock that spaces out the redrawing of a row that only changes in place.
  MillisecondClock clock = TickMilliseconds;
};

/// The screen on a Windows console, through the console's own functions rather than control
/// sequences, so that it works on every console Windows has. Each cell is written as the
/// Unicode character of its code page 437 glyph, whatever the console's code page (which is
/// never changed), in its palette colour: the DOS palette numbers are the console's own
/// foreground bits, and the background in force at the start is kept. Rows are placed from the
/// row the cursor stands on at the start, each at the column the screen model gives, and only
/// the cells that changed are written; a row that only changes in place (the running line
/// counter) is redrawn at most every 30 ms. A finished row moves to the next console row
/// (scrolling at the bottom of the buffer) and that row is blanked. The console's own wrap is
/// off while the program runs and the cursor hidden; Finish places the cursor after the last
/// output and gives back the cursor's size and visibility, the text attribute and the mode, as
/// does the destructor when Finish never came. The console is never cleared. Each drawing call
/// and the giving back in Finish are writes to a standard stream (StandardStreamScreen), which
/// an end by a console event stops.
class WindowsConsoleBackend : public ScreenBackend {
 public:
  /// Draws on `screen` as `options` say.
  explicit WindowsConsoleBackend(std::unique_ptr<ConsoleScreen> screen,
                                 WindowsConsoleOptions options = {});
  WindowsConsoleBackend(const WindowsConsoleBackend&) = delete;
  WindowsConsoleBackend& operator=(const WindowsConsoleBackend&) = delete;
  ~WindowsConsoleBackend() override = default;

  /// Always true: a person watches a console.
  bool interactive() const override { return true; }
  /// Draws the cells that changed, at once when they add text, else once 30 ms have passed
  /// since the last drawing. Looks only at the columns of `changed`, but at the whole row once
  /// after the cursor's row was changed for another.
  void Update(const Row& row, int cursor_column, ColumnSpan changed) override;
  /// Draws the rest of `row`, then moves to the next console row and blanks it.
  void EndRow(const Row& row) override;
  /// Draws the rest of `row` and moves up one console row.
  void EnterRowAbove(const Row& row, const Row& above) override;
  /// Draws everything and places the cursor.
  void Flush(const Row& row, int cursor_column) override;
  /// Draws everything, places the cursor and gives the console back; only the first call
  /// counts.
  void Finish(const Row& row, int cursor_column) override;

  /// Whether the console's cursor stands at the start of a blank row (a finished row's line
  /// end, nothing drawn or moved after it), for lines written at an end by a console event.
  const RowStartMark& row_start() const { return row_start_; }

 private:
  struct Run {
    SHORT column = 0;
    WORD attribute = 0;
    std::wstring text;
  };

  void Render(const Row& row);
  void WriteRun(const Run& run);
  void PlaceCursor(int cursor_column);
  WORD AttributeOf(std::uint8_t colour) const;
  void Require(bool done);

  std::unique_ptr<ConsoleScreen> screen_;
  ScreenModes modes_;                   // on the screen itself: an end's thread gives them back
  StandardStreamScreen drawn_;          // the screen as the run draws on it
  bool colour_;
  MillisecondClock clock_;
  WORD kept_bits_;                      // the start attribute's background bits, kept for all text
  int console_width_ = kScreenColumns;  // the console buffer's width
  int columns_ = kScreenColumns;        // the cells of a row drawn: the console's width, at most 80
  SHORT console_row_ = 0;               // the console row the cursor's row is drawn on
  int console_column_ = -1;             // where the console's cursor stands; -1 when not known
  WORD console_attribute_;              // the attribute in force on the console
  Row shown_{};                         // what the console shows on the cursor's row
  bool whole_row_next_ = true;          // the next Update looks at every column (a new row)
  std::int64_t last_draw_;              // clock time of the last drawing
  RowStartMark row_start_;              // set false before each call that may move the cursor
  bool lost_ = false;                   // a console call failed: nothing more is drawn
  bool finished_ = false;
};

}  // namespace kestrane
