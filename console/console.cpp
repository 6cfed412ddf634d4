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
  Write(text);
  backend_.Update(row_, column_, std::exchange(changed_, {}));
}

void Console::PrintLine(std::string_view text) {
  Write(text);
  EndRow();
}

void Console::SetColour(int colour) {
  // The text screen keeps four bits of foreground colour.
  colour_ = static_cast<std::uint8_t>(colour & 0x0F);
}

void Console::MoveToColumn(int column) {
  column_ = std::clamp(column, 1, kScreenColumns) - 1;
  backend_.Update(row_, column_, std::exchange(changed_, {}));
}

void Console::Pause(int ticks) {
  backend_.Flush(row_, column_);
  changed_ = {};
  if (backend_.interactive()) keyboard_.Pause(ticks);
}

void Console::Show() {
  backend_.Flush(row_, column_);
  changed_ = {};
}

std::optional<Key> Console::PollKey() { return keyboard_.Poll(); }

void Console::StartPass() { keyboard_.StartPass(); }

void Console::Finish() {
  if (finished_) return;
  finished_ = true;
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
