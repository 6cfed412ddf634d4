/*
 * Keeps a run's rows in a vector, with the cursor's row as an index into it. The calls that draw
 * overwrite the stored cursor row with the full row they are given, and those that finish or leave
 * a row then move the index. The index stays below the vector's size, which the unchecked indexing
 * relies on. The readers turn stored rows into text, colour digits or a numbered listing without
 * changing them.
 */
#include "console/recording_backend.h"

#include <cstddef>

#include "console/cp437.h"

namespace kestrane {

RecordingBackend::RecordingBackend(bool interactive) : rows_(1), interactive_(interactive) {}

// The span of changed columns is ignored, since `row` is copied whole.
void RecordingBackend::Update(const Row& row, int cursor_column, ColumnSpan) {
  SetCursorRow(row, cursor_column);
  ++update_count_;
}

void RecordingBackend::EndRow(const Row& row) {
  rows_[static_cast<std::size_t>(cursor_row_)] = row;
  ++cursor_row_;
  // The next row is new unless the cursor came up from it, in which case it is kept as it is.
  if (static_cast<std::size_t>(cursor_row_) == rows_.size()) rows_.emplace_back();
  cursor_column_ = 0;
}

void RecordingBackend::EnterRowAbove(const Row& row, const Row& above) {
  rows_[static_cast<std::size_t>(cursor_row_)] = row;
  // On row 0 the cursor stays put, so `above` replaces the `row` just stored.
  if (cursor_row_ > 0) --cursor_row_;
  rows_[static_cast<std::size_t>(cursor_row_)] = above;
  cursor_column_ = kScreenColumns - 1;
}

void RecordingBackend::Flush(const Row& row, int cursor_column) {
  SetCursorRow(row, cursor_column);
  ++flush_count_;
}

void RecordingBackend::Finish(const Row& row, int cursor_column) {
  SetCursorRow(row, cursor_column);
  ++finish_count_;
}

std::string RecordingBackend::Text(int row) const {
  // A negative `row` becomes a huge index, so at() throws std::out_of_range for it as for one past
  // the end.
  const Row& cells = rows_.at(static_cast<std::size_t>(row));
  std::string text;
  const std::size_t length = TrimmedLength(cells);
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(cells[i].glyph);
  return text;
}

std::vector<std::string> RecordingBackend::Texts() const {
  std::vector<std::string> texts;
  texts.reserve(rows_.size());
  for (std::size_t row = 0; row < rows_.size(); ++row) texts.push_back(Text(static_cast<int>(row)));
  return texts;
}

std::string RecordingBackend::Colours(int row) const {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  const Row& cells = rows_.at(static_cast<std::size_t>(row));
  std::string colours;
  const std::size_t length = TrimmedLength(cells);
  // The mask keeps the index within the 16 digits: colour 12 gives 'c', and 0x1C does too.
  for (std::size_t i = 0; i < length; ++i) colours += kHexDigits[cells[i].colour & 0x0F];
  return colours;
}

std::string RecordingBackend::Transcript() const {
  std::string transcript;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const bool cursor_here = row == static_cast<std::size_t>(cursor_row_);
    const std::string number = std::to_string(row);
    // Right-aligns to four places, so 12 gets two spaces; the size check keeps the unsigned
    // subtraction from wrapping at five digits or more.
    transcript += std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number;
    transcript += cursor_here ? " >|" : "  |";
    transcript += Cp437ToUtf8(Text(static_cast<int>(row)));
    transcript += "|\n";
  }
  return transcript;
}

void RecordingBackend::SetCursorRow(const Row& row, int cursor_column) {
  rows_[static_cast<std::size_t>(cursor_row_)] = row;
  cursor_column_ = cursor_column;
}

}  // namespace kestrane
