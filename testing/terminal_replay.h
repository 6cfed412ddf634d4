#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrane::testing {

/// A cell as a terminal shows it: the UTF-8 of its glyph and the SGR foreground colour in force
/// when it was drawn (0 for the terminal's default).
struct ShownCell {
  std::string glyph = " ";
  int foreground = 0;
};

/// Plays a byte stream as a VT terminal of a given width shows it, for tests: UTF-8 text with
/// the deferred wrap after the last column, CR, LF (a new row below the last one, as scrolling
/// keeps all rows), and the sequences the program sends (ESC [ n G, ESC [ n A, ESC [ K,
/// ESC [ n m, ESC [ ? 25 l/h). Anything else is noted as unknown.
class TerminalReplay {
 public:
  /// A terminal `columns` wide, its cursor at the start of its only row.
  explicit TerminalReplay(int columns = 80);

  /// Plays `bytes`; a sequence or UTF-8 character may be split across calls.
  void Play(std::string_view bytes);

  /// The number of rows the stream has reached.
  int row_count() const { return static_cast<int>(rows_.size()); }

  /// The text of row `row` (0 is the first), trailing blanks removed.
  std::string RowText(int row) const;

  /// The texts of all rows.
  std::vector<std::string> RowTexts() const;

  /// The cell at `row` and `column` (both 0-based).
  const ShownCell& CellAt(int row, int column) const;

  /// The cursor's row and column (0-based); column is `columns` - 1 while a wrap is deferred.
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }

  /// Whether the cursor is visible, and whether the stream ever hid it.
  bool cursor_visible() const { return cursor_visible_; }
  bool cursor_was_hidden() const { return cursor_was_hidden_; }

  /// The control bytes and sequences the replay did not know, one text each.
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  /// Plays one byte of the stream.
  void PlayByte(unsigned char byte);
  /// Shows `glyph` at the cursor, wrapping first if a wrap is deferred.
  void PutGlyph(const std::string& glyph);
  /// Carries out the complete escape sequence in sequence_.
  void RunSequence();
  /// Moves the cursor down one row, making the row if it is new.
  void NewRowBelow();

  int columns_;
  std::vector<std::vector<ShownCell>> rows_;
  int row_ = 0;
  int column_ = 0;
  bool wrap_pending_ = false;
  int foreground_ = 0;
  bool cursor_visible_ = true;
  bool cursor_was_hidden_ = false;
  std::string sequence_;  // an escape sequence being read, from its ESC
  std::string utf8_;      // a UTF-8 character being read
  std::size_t utf8_left_ = 0;
  std::vector<std::string> unknown_;
};

}  // namespace kestrane::testing
