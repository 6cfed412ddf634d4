#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrane {

/// The width of the screen the program draws on.
inline constexpr int kScreenColumns = 80;

/// One character cell: a code page 437 byte and its foreground colour (a DOS palette number).
struct Cell {
  std::uint8_t glyph = ' ';
  std::uint8_t colour = 7;

  bool operator==(const Cell&) const = default;
};

/// One screen row; cells never written hold a blank.
using Row = std::array<Cell, kScreenColumns>;

/// The number of cells of `row` up to its last one that is not a blank (0x20).
inline std::size_t TrimmedLength(const Row& row) {
  std::size_t length = row.size();
  while (length > 0 && row[length - 1].glyph == ' ') --length;
  return length;
}

/// The columns `first` to `end` - 1 of a row; it holds no column when `end` <= `first`.
struct ColumnSpan {
  int first = 0;
  int end = 0;

  /// True when the span holds no column.
  bool empty() const { return end <= first; }

  /// Widens the span, when needed, to hold `column`.
  void Add(int column) {
    if (empty()) {
      first = column;
      end = column + 1;
      return;
    }
    if (column < first) first = column;
    if (column >= end) end = column + 1;
  }
};

/// How often, at most, a backend redraws a row that only changes in place (in milliseconds):
/// often enough that a running counter is seen to run, seldom enough that a long list costs
/// few writes to the screen.
inline constexpr std::int64_t kRedrawIntervalMs = 30;

/// Whether `glyph` puts no ink on the screen, so that its colour cannot be seen.
constexpr bool IsBlankGlyph(std::uint8_t glyph) {
  return glyph == 0x20 || glyph == 0x00 || glyph == 0xFF;
}

/// Whether `row` puts ink, within `columns` and the first `width` columns, where `shown` has
/// none: then the change must be drawn at once, however recent the last redraw.
inline bool AddsText(const Row& shown, const Row& row, ColumnSpan columns, int width) {
  const int end = columns.end < width ? columns.end : width;
  for (int column = columns.first < 0 ? 0 : columns.first; column < end; ++column) {
    const auto at = static_cast<std::size_t>(column);
    if (IsBlankGlyph(shown[at].glyph) && !IsBlankGlyph(row[at].glyph)) return true;
  }
  return false;
}

/// Renders what the screen model decided. The model owns the cursor and the line-fit rule; a
/// backend only shows rows. Columns are 0-based; a cursor column of kScreenColumns means just
/// after the last column, where the next printable byte first ends the row (the deferred wrap).
/// Each call may throw ScreenLost.
class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;

  /// True when the output is a live display that a person watches (a terminal or console), so
  /// that the banner pause and frequent redrawing make sense.
  virtual bool interactive() const = 0;

  /// The cursor's row now reads `row` and the cursor stands at `cursor_column`. `changed` holds
  /// at least every column written since the backend's previous call; the other cells read as
  /// that call left them (the row of Update or Flush; after EndRow, blank or as the cursor left
  /// it upward; after EnterRowAbove, `above`), so a backend need look at no other cell. Called
  /// after every print and cursor move; a backend may show it later, but must by the next Flush.
  virtual void Update(const Row& row, int cursor_column, ColumnSpan changed) = 0;

  /// The cursor's row is finished as `row` (a line end or a wrap); the cursor moves to column 0
  /// of the next row. That row starts blank, unless the cursor left it earlier by
  /// EnterRowAbove: then it reads as it was left, as on a real screen.
  virtual void EndRow(const Row& row) = 0;

  /// The cursor leaves `row` for the last column of the row above, which reads `above`; `row`
  /// stays on the screen below it.
  virtual void EnterRowAbove(const Row& row, const Row& above) = 0;

  /// Shows everything so far, with the cursor's row reading `row`; called before every wait.
  virtual void Flush(const Row& row, int cursor_column) = 0;

  /// The program ends with the cursor's row reading `row`: show it and give the display back.
  virtual void Finish(const Row& row, int cursor_column) = 0;
};

/// Screen output could not be written (a closed pipe, a full disk under a log): the run ends.
struct ScreenLost {};

}  // namespace kestrane
