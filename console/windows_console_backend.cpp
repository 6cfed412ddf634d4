#include "console/windows_console_backend.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#include "console/cp437.h"

namespace kestrane {
namespace {

// The attribute bits of the foreground colour; the DOS palette numbers are these bits.
constexpr WORD kForegroundBits = 0x000F;
// The attribute bits of the background colour, kept from the start.
constexpr WORD kBackgroundBits = 0x00F0;

}  // namespace

WindowsConsoleBackend::WindowsConsoleBackend(std::unique_ptr<ConsoleScreen> screen,
                                             WindowsConsoleOptions options)
    : screen_(std::move(screen)),
      modes_(*screen_),
      drawn_(*screen_),
      colour_(options.colour),
      clock_(std::move(options.clock)),
      kept_bits_(modes_.start_attribute() & kBackgroundBits),
      console_attribute_(modes_.start_attribute()),
      // Long enough ago that the first change is drawn at once.
      last_draw_(std::numeric_limits<std::int64_t>::min() / 2) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (screen_->GetInfo(info)) {
    console_width_ = std::max<int>(info.dwSize.X, 1);
    columns_ = std::min(console_width_, kScreenColumns);
    console_row_ = info.dwCursorPosition.Y;
    console_column_ = info.dwCursorPosition.X;
  }
}

void WindowsConsoleBackend::Update(const Row& row, int, ColumnSpan changed) {
  if (lost_ || finished_) return;
  // Only the columns written can add text: each cell written before was either drawn or found
  // then to put ink where ink is shown.
  const ColumnSpan look = whole_row_next_ ? ColumnSpan{0, columns_} : changed;
  whole_row_next_ = false;
  if (AddsText(shown_, row, look, columns_) || clock_() - last_draw_ >= kRedrawIntervalMs) {
    Render(row);
  }
}

void WindowsConsoleBackend::EndRow(const Row& row) {
  if (lost_ || finished_) return;
  Render(row);
  // The console makes the line end, scrolling its buffer at the bottom; where the cursor then
  // stands is the new row.
  row_start_.Set(false);
  Require(drawn_.MoveCursor(COORD{0, console_row_}));
  Require(drawn_.Write(L"\r\n"));
  CONSOLE_SCREEN_BUFFER_INFO info;
  Require(drawn_.GetInfo(info));
  console_row_ = info.dwCursorPosition.Y;
  console_column_ = info.dwCursorPosition.X;
  // The screen model starts the row blank, whatever the console held there.
  Require(drawn_.FillBlank(COORD{0, console_row_}, static_cast<DWORD>(console_width_),
                             console_attribute_));
  shown_.fill(Cell{});
  row_start_.Set(true);
  // The row entered may hold what it held when the cursor left it upward.
  whole_row_next_ = true;
}

void WindowsConsoleBackend::EnterRowAbove(const Row& row, const Row& above) {
  if (lost_ || finished_) return;
  Render(row);
  if (console_row_ > 0) --console_row_;
  // The row above holds what was drawn on it when it was finished.
  shown_ = above;
  whole_row_next_ = false;
  console_column_ = -1;
}

void WindowsConsoleBackend::Flush(const Row& row, int cursor_column) {
  if (lost_ || finished_) return;
  Render(row);
  PlaceCursor(cursor_column);
}

void WindowsConsoleBackend::Finish(const Row& row, int cursor_column) {
  if (finished_) return;
  finished_ = true;
  // Given back whatever happens to the drawing.
  struct GiveBack {
    ScreenModes& modes;
    ~GiveBack() {
      const StandardStreamWrite writing;
      modes.Restore();
    }
  } give_back{modes_};
  if (lost_) return;
  Render(row);
  PlaceCursor(cursor_column);
}

void WindowsConsoleBackend::Render(const Row& row) {
  Run run;
  bool open = false;
  for (int column = 0; column < columns_; ++column) {
    const auto at = static_cast<std::size_t>(column);
    const Cell& want = row[at];
    const bool blank = IsBlankGlyph(want.glyph);
    if (want.glyph == shown_[at].glyph && (want.colour == shown_[at].colour || blank)) {
      if (open) WriteRun(run);
      open = false;
      continue;
    }
    // A blank shows only the background, which every attribute here keeps.
    const WORD attribute =
        blank ? (open ? run.attribute : console_attribute_) : AttributeOf(want.colour);
    if (open && attribute != run.attribute) {
      WriteRun(run);
      open = false;
    }
    if (!open) {
      run.column = static_cast<SHORT>(column);
      run.attribute = attribute;
      run.text.clear();
      open = true;
    }
    run.text += static_cast<wchar_t>(Cp437CodePoint(want.glyph));
    shown_[at] = want;
  }
  if (open) WriteRun(run);
  last_draw_ = clock_();
}

void WindowsConsoleBackend::WriteRun(const Run& run) {
  row_start_.Set(false);
  if (run.column != console_column_) {
    Require(drawn_.MoveCursor(COORD{run.column, console_row_}));
  }
  if (run.attribute != console_attribute_) {
    Require(drawn_.SetAttribute(run.attribute));
    console_attribute_ = run.attribute;
  }
  Require(drawn_.Write(run.text));
  const int end = run.column + static_cast<int>(run.text.size());
  // Without the wrap the console's cursor stays in its last column after writing there.
  console_column_ = end < console_width_ ? end : -1;
}

void WindowsConsoleBackend::PlaceCursor(int cursor_column) {
  // Just after the last column is the last column on a console no wider than the screen.
  const int column = std::clamp(cursor_column, 0, console_width_ - 1);
  if (column == console_column_) return;
  row_start_.Set(false);
  Require(drawn_.MoveCursor(COORD{static_cast<SHORT>(column), console_row_}));
  console_column_ = column;
}

WORD WindowsConsoleBackend::AttributeOf(std::uint8_t colour) const {
  if (!colour_) return modes_.start_attribute();
  return static_cast<WORD>(kept_bits_ | (colour & kForegroundBits));
}

void WindowsConsoleBackend::Require(bool done) {
  if (done) return;
  lost_ = true;
  throw ScreenLost{};
}

}  // namespace kestrane
