/*
 * Turns a byte stream into a grid of cells, one byte at a time, so a test can ask what a terminal
 * would show. PlayByte sends each byte to an open escape sequence first, then to an unfinished
 * UTF-8 character, and only then reads it as a control or a new glyph. That state lives in
 * members, which is why input may be cut anywhere. Rows are added and never dropped, so row
 * numbers stay valid for the whole stream.
 */
#include "testing/terminal_replay.h"

#include <algorithm>
#include <cstddef>

namespace kestrane::testing {
namespace {

// The numbers of a sequence's parameters ("1;5" gives 1 and 5); an empty one is 0.
std::vector<int> Parameters(std::string_view text) {
  // Starts with one 0, so an empty body still has a first number and "1;" gives 1 and 0.
  std::vector<int> numbers{0};
  for (const char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

}  // namespace

TerminalReplay::TerminalReplay(int columns)
    : columns_(columns), rows_(1, std::vector<ShownCell>(static_cast<std::size_t>(columns))) {}

void TerminalReplay::Play(std::string_view bytes) {
  for (const char c : bytes) PlayByte(static_cast<unsigned char>(c));
}

std::string TerminalReplay::RowText(int row) const {
  std::string text;
  for (const ShownCell& cell : rows_.at(static_cast<std::size_t>(row))) text += cell.glyph;
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::vector<std::string> TerminalReplay::RowTexts() const {
  std::vector<std::string> texts;
  for (int row = 0; row < row_count(); ++row) texts.push_back(RowText(row));
  return texts;
}

const ShownCell& TerminalReplay::CellAt(int row, int column) const {
  return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
}

void TerminalReplay::PlayByte(unsigned char byte) {
  if (!sequence_.empty()) {
    sequence_ += static_cast<char>(byte);
    const bool csi = sequence_.size() >= 2 && sequence_[1] == '[';
    // An ESC followed by anything but '[' is noted as unknown after those two bytes; later bytes
    // play as usual.
    if (sequence_.size() == 2 && !csi) {
      unknown_.push_back(sequence_);
      sequence_.clear();
    } else if (csi && sequence_.size() > 2 && byte >= 0x40 && byte <= 0x7E) {
      // The final byte has come. The size check above keeps '[' itself, which lies in the same
      // range, from ending the sequence.
      RunSequence();
      sequence_.clear();
    }
    return;
  }
  if (utf8_left_ > 0) {
    utf8_ += static_cast<char>(byte);
    if (--utf8_left_ == 0) PutGlyph(utf8_);
    return;
  }
  if (byte == 0x1B) {
    sequence_.assign(1, static_cast<char>(0x1B));
  } else if (byte == '\r') {
    column_ = 0;
    wrap_pending_ = false;
  } else if (byte == '\n') {
    // The column stays; only CR goes back to the left edge.
    NewRowBelow();
    wrap_pending_ = false;
  } else if (byte < 0x20 || byte == 0x7F) {
    unknown_.push_back(std::string(1, static_cast<char>(byte)));
  } else if (byte < 0x80) {
    PutGlyph(std::string(1, static_cast<char>(byte)));
  } else {
    utf8_ = std::string(1, static_cast<char>(byte));
    // Bytes still to come: 0xE2 starts a three-byte character, so 2.
    utf8_left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
  }
}

void TerminalReplay::PutGlyph(const std::string& glyph) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 0;
    NewRowBelow();
  }
  rows_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] =
      ShownCell{glyph, foreground_};
  // With 80 columns the 80th glyph leaves the cursor at column 79, and only an 81st opens the next
  // row.
  if (column_ == columns_ - 1) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

void TerminalReplay::RunSequence() {
  const char final = sequence_.back();
  const std::string_view body = std::string_view(sequence_).substr(2, sequence_.size() - 3);
  // Handled before Parameters, which would skip the '?' and read a plain 25.
  if (body == "?25" && (final == 'l' || final == 'h')) {
    cursor_visible_ = final == 'h';
    if (!cursor_visible_) cursor_was_hidden_ = true;
    return;
  }
  const std::vector<int> numbers = Parameters(body);
  const int first = numbers.front();
  switch (final) {
    case 'G':
      // Columns count from 1 in the sequence: 5 gives column 4, and 200 stops at the last column.
      column_ = std::clamp(first == 0 ? 0 : first - 1, 0, columns_ - 1);
      wrap_pending_ = false;
      return;
    case 'A':
      row_ = std::max(0, row_ - std::max(first, 1));
      wrap_pending_ = false;
      return;
    case 'K':
      if (first == 0) {
        auto& cells = rows_[static_cast<std::size_t>(row_)];
        std::fill(cells.begin() + column_, cells.end(), ShownCell{});
        return;
      }
      break;
    case 'm':
      for (const int number : numbers) {
        // "1;31" sets the colour to 31 and also notes the whole sequence as unknown, because of
        // the 1.
        if (number == 0 || (number >= 30 && number <= 37) || (number >= 90 && number <= 97)) {
          foreground_ = number;
        } else {
          unknown_.push_back(sequence_);
        }
      }
      return;
    default:
      break;
  }
  unknown_.push_back(sequence_);
}

void TerminalReplay::NewRowBelow() {
  ++row_;
  // After a move up, the row below already exists and keeps its cells.
  if (row_ == row_count()) rows_.emplace_back(static_cast<std::size_t>(columns_));
}

}  // namespace kestrane::testing
