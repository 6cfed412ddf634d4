#pragma once

#include <array>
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

  /// The cursor's row now reads `row` and the cursor stands at `cursor_column`. Called after
  /// every print and cursor move; a backend may show it later, but must by the next Flush.
  virtual void Update(const Row& row, int cursor_column) = 0;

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
