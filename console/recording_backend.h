#pragma once

#include <string>
#include <vector>

#include "console/screen_backend.h"

namespace kestrane {

/// A screen backend that keeps every row of a whole run, for tests: the rows in the order they
/// appeared (a row the cursor moves back into is updated in place), the cursor, and how often
/// the display was flushed and finished.
class RecordingBackend : public ScreenBackend {
 public:
  /// A recording that starts with one blank row; `interactive` is what interactive() answers.
  explicit RecordingBackend(bool interactive = false);

  /// The flag given at construction.
  bool interactive() const override { return interactive_; }
  /// Records the cursor's row and column.
  void Update(const Row& row, int cursor_column, ColumnSpan changed) override;
  /// Records the finished row and moves the cursor to the start of the next one.
  void EndRow(const Row& row) override;
  /// Records both rows and moves the cursor to the last column of the row above.
  void EnterRowAbove(const Row& row, const Row& above) override;
  /// Records the cursor's row and column, and counts the call.
  void Flush(const Row& row, int cursor_column) override;
  /// Records the cursor's row and column, and counts the call.
  void Finish(const Row& row, int cursor_column) override;

  /// Every row so far, the cursor's row included.
  const std::vector<Row>& rows() const { return rows_; }

  /// The index in rows() of the row the cursor is on.
  int cursor_row() const { return cursor_row_; }

  /// The cursor's 0-based column; kScreenColumns just after the last column.
  int cursor_column() const { return cursor_column_; }

  /// How many times Update was called.
  int update_count() const { return update_count_; }
  /// How many times Flush was called.
  int flush_count() const { return flush_count_; }
  /// How many times Finish was called.
  int finish_count() const { return finish_count_; }

  /// The text of row `row` as code page 437 bytes, trailing blanks (0x20) removed.
  std::string Text(int row) const;

  /// The texts of all rows, as Text gives them.
  std::vector<std::string> Texts() const;

  /// The colour of each character of Text(row), one hexadecimal digit per character ('c' for
  /// light red 12, 'f' for bright white 15).
  std::string Colours(int row) const;

  /// All rows as readable UTF-8, one numbered line per row, the cursor's row marked; for
  /// failure messages.
  std::string Transcript() const;

 private:
  void SetCursorRow(const Row& row, int cursor_column);

  std::vector<Row> rows_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  int update_count_ = 0;
  int flush_count_ = 0;
  int finish_count_ = 0;
  bool interactive_;
};

}  // namespace kestrane
