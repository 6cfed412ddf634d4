#include "console/console.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kestrane {

Console::Console(ScreenBackend& backend, Keyboard& keyboard)
    : backend_(backend), keyboard_(keyboard) {
  // Above and below together never hold more than kRowsAbove rows, so neither grows past it.
  rows_above_.reserve(kRowsAbove);
  rows_below_.reserve(kRowsAbove);
}

void Console::Print(std::string_view text) {
  ReleaseHeld();
  Write(text);
  backend_.Update(row_, column_, std::exchange(changed_, {}));
}

void Console::PrintInPlace(std::string_view text) {
  if (backend_.interactive() || !OverwritesInPlace(text)) {
    Print(text);
    return;
  }
  // Only a text of the same shape covers exactly the cells of the one held.
  if (held_size_ != text.size()) ReleaseHeld();
  std::copy(text.begin(), text.end(), held_.begin());
  held_size_ = text.size();
}

void Console::PrintLine(std::string_view text) {
  ReleaseHeld();
  Write(text);
  EndRow();
}

void Console::SetColour(int colour) {
  ReleaseHeld();
  // The text screen keeps four bits of foreground colour.
  colour_ = static_cast<std::uint8_t>(colour & 0x0F);
}

void Console::MoveToColumn(int column) {
  ReleaseHeld();
  column_ = std::clamp(column, 1, kScreenColumns) - 1;
  backend_.Update(row_, column_, std::exchange(changed_, {}));
}

void Console::Pause(int ticks) {
  ReleaseHeld();
  backend_.Flush(row_, column_);
  changed_ = {};
  if (backend_.interactive()) keyboard_.Pause(ticks);
}

void Console::Show() {
  ReleaseHeld();
  backend_.Flush(row_, column_);
  changed_ = {};
}

std::optional<Key> Console::PollKey() { return keyboard_.Poll(); }

void Console::StartPass() { keyboard_.StartPass(); }

void Console::Finish() {
  if (finished_) return;
  finished_ = true;
  ReleaseHeld();
  backend_.Finish(row_, column_);
  changed_ = {};
}

void Console::Write(std::string_view text) {
  // The line-fit rule counts bytes, byte 29 included, as the columns the text may need.
  const auto columns_left = static_cast<std::size_t>(kScreenColumns - column_);
  if (column_ != 0 && text.size() > columns_left) EndRow();
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == kCursorLeft) {
      CursorLeft();
      continue;
    }
    if (column_ == kScreenColumns) EndRow();
    row_[static_cast<std::size_t>(column_)] = Cell{byte, colour_};
    changed_.Add(column_);
    ++column_;
  }
}

bool Console::OverwritesInPlace(std::string_view text) const {
  // k cursor-left bytes then k others, no line-fit move and no move into the row above: the
  // text rewrites the k cells left of the cursor and leaves the cursor where it was.
  const std::size_t k = text.size() / 2;
  if (text.size() != 2 * k || text.size() > held_.size()) return false;
  if (k > static_cast<std::size_t>(column_)) return false;
  if (column_ != 0 && text.size() > static_cast<std::size_t>(kScreenColumns - column_)) {
    return false;
  }
  for (std::size_t n = 0; n < text.size(); ++n) {
    if ((static_cast<unsigned char>(text[n]) == kCursorLeft) != (n < k)) return false;
  }
  return true;
}

void Console::ReleaseHeld() {
  if (held_size_ == 0) return;
  const std::string_view text(held_.data(), held_size_);
  held_size_ = 0;
  Write(text);
  backend_.Update(row_, column_, std::exchange(changed_, {}));
}

void Console::EndRow() {
  backend_.EndRow(row_);
  changed_ = {};
  if (rows_above_.size() == static_cast<std::size_t>(kRowsAbove)) {
    rows_above_.erase(rows_above_.begin());  // scrolled off the top of the screen
  }
  rows_above_.push_back(row_);
  if (rows_below_.empty()) {
    row_ = Row{};
  } else {
    row_ = rows_below_.back();
    rows_below_.pop_back();
  }
  column_ = 0;
}

void Console::CursorLeft() {
  if (column_ > 0) {
    // From the deferred-wrap position this lands on the last column.
    --column_;
    return;
  }
  if (rows_above_.empty()) return;
  backend_.EnterRowAbove(row_, rows_above_.back());
  changed_ = {};
  rows_below_.push_back(row_);
  row_ = rows_above_.back();
  rows_above_.pop_back();
  column_ = kScreenColumns - 1;
}

}  // namespace kestrane
