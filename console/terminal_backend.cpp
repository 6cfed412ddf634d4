#include "console/terminal_backend.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <limits>
#include <utility>

#include "console/cp437.h"
#include "console/terminal_sequences.h"

namespace kestrane {
namespace {

// The ANSI foreground colour (SGR parameter) of each palette number of the PC text screen.
constexpr std::array<int, 16> kAnsiForeground = {
    30,  // 0 black
    34,  // 1 blue
    32,  // 2 green
    36,  // 3 cyan
    31,  // 4 red
    35,  // 5 magenta
    33,  // 6 brown
    37,  // 7 light grey
    90,  // 8 dark grey
    94,  // 9 light blue
    92,  // 10 light green
    96,  // 11 light cyan
    91,  // 12 light red
    95,  // 13 light magenta
    93,  // 14 yellow
    97,  // 15 bright white
};

void AppendNumber(std::string& out, int number) {
  std::array<char, 12> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
  out.append(digits.data(), result.ptr);
}

}  // namespace

TerminalBackend::TerminalBackend(Sink sink, TerminalOptions options)
    : sink_(std::move(sink)),
      colour_(options.colour),
      columns_(std::clamp(options.columns, 1, kScreenColumns)),
      clock_(std::move(options.clock)),
      times_given_back_(std::move(options.times_given_back)),
      given_back_seen_(times_given_back_ ? times_given_back_() : 0),
      // Long enough ago that the first change is drawn at once.
      last_write_(std::numeric_limits<std::int64_t>::min() / 2) {
  buffer_.reserve(4096);
  buffer_ += kHideCursor;
}

TerminalBackend::~TerminalBackend() {
  if (finished_ || lost_) return;
  // The program is ending without Finish (an exception on its way out): give the terminal back
  // all the same. Nothing can be done about a failure now.
  try {
    buffer_ += kGiveTerminalBack;
    static_cast<void>(sink_(buffer_));
  } catch (...) {
  }
}

void TerminalBackend::Update(const Row& row, int, ColumnSpan changed) {
  if (lost_ || finished_) return;
  NoticeGivingBack();
  // Only the columns written can differ from latest_, and only they can add text: each cell
  // written before was either drawn or found then to put ink where ink is shown. Counting the
  // lines of a list, that is four cells an update instead of the whole row.
  ColumnSpan look = whole_row_next_ ? ColumnSpan{0, kScreenColumns} : changed;
  look.first = std::clamp(look.first, 0, kScreenColumns);
  look.end = std::clamp(look.end, look.first, kScreenColumns);
  std::copy(row.begin() + look.first, row.begin() + look.end, latest_.begin() + look.first);
  whole_row_next_ = false;
  if (AddsText(shown_, row, look, columns_) || clock_() - last_write_ >= kRedrawIntervalMs) {
    Render(row);
    WriteBuffer();
  }
}

void TerminalBackend::EndRow(const Row& row) {
  if (lost_ || finished_) return;
  NoticeGivingBack();
  Render(row);
  // The row entered is erased, as the screen model starts it blank.
  buffer_ += kRowEnd;
  at_row_start_ = true;
  shown_.fill(Cell{});
  // The row entered may hold what it held when the cursor left it upward.
  latest_ = shown_;
  whole_row_next_ = true;
  terminal_column_ = 0;
  WriteBuffer();
}

void TerminalBackend::EnterRowAbove(const Row& row, const Row& above) {
  if (lost_ || finished_) return;
  NoticeGivingBack();
  Render(row);
  buffer_ += kCursorUp;
  at_row_start_ = false;
  // The row above holds what was drawn on it when it was finished.
  shown_ = above;
  latest_ = above;
  whole_row_next_ = false;
  // The terminal's column after the move depends on a deferred wrap; the next cell moves there.
  terminal_column_ = -1;
}

void TerminalBackend::Flush(const Row& row, int) {
  if (lost_ || finished_) return;
  NoticeGivingBack();
  latest_ = row;
  whole_row_next_ = false;
  Render(row);
  WriteBuffer();
}

void TerminalBackend::Finish(const Row& row, int cursor_column) {
  if (lost_ || finished_) return;
  NoticeGivingBack();
  finished_ = true;
  Render(row);
  // Column 80 means just after the last column; a narrower terminal has no such place.
  const int limit = columns_ < kScreenColumns ? columns_ - 1 : kScreenColumns;
  const int column = std::clamp(cursor_column, 0, limit);
  if (column != terminal_column_) MoveToColumn(column);
  buffer_ += kGiveTerminalBack;
  WriteBuffer();
}

void TerminalBackend::ShowPending() {
  if (lost_ || finished_) return;
  NoticeGivingBack();
  Render(latest_);
  WriteBuffer();
}

void TerminalBackend::Render(const Row& row) {
  for (int column = 0; column < columns_; ++column) {
    const auto at = static_cast<std::size_t>(column);
    const Cell& want = row[at];
    const Cell& have = shown_[at];
    const bool same_look = want.glyph == have.glyph &&
                           (want.colour == have.colour || !colour_ || IsBlankGlyph(want.glyph));
    if (!same_look) DrawCell(column, want);
  }
}

void TerminalBackend::DrawCell(int column, const Cell& cell) {
  if (column != terminal_column_ && !StepOverBlanks(column)) MoveToColumn(column);
  if (!IsBlankGlyph(cell.glyph)) SetColour(cell.colour);
  AppendCp437Utf8(buffer_, cell.glyph);
  at_row_start_ = false;
  shown_[static_cast<std::size_t>(column)] = cell;
  // After the last column the terminal holds a deferred wrap; no cell is drawn there without
  // a move first, since no cell lies at columns_.
  terminal_column_ = column + 1;
}

bool TerminalBackend::StepOverBlanks(int column) {
  // A few blanks cost fewer bytes than a move, and need no colour.
  constexpr int kMostBlanks = 4;
  if (terminal_column_ < 0 || column < terminal_column_ ||
      column - terminal_column_ > kMostBlanks) {
    return false;
  }
  for (int at = terminal_column_; at < column; ++at) {
    if (!IsBlankGlyph(shown_[static_cast<std::size_t>(at)].glyph)) return false;
  }
  for (int at = terminal_column_; at < column; ++at) {
    AppendCp437Utf8(buffer_, shown_[static_cast<std::size_t>(at)].glyph);
  }
  if (column != terminal_column_) at_row_start_ = false;
  terminal_column_ = column;
  return true;
}

void TerminalBackend::MoveToColumn(int column) {
  buffer_ += "\x1b[";
  AppendNumber(buffer_, column + 1);
  buffer_ += 'G';
  if (column != 0) at_row_start_ = false;
  terminal_column_ = column;
}

void TerminalBackend::SetColour(int colour) {
  if (!colour_ || colour == terminal_colour_) return;
  buffer_ += "\x1b[";
  AppendNumber(buffer_, kAnsiForeground[static_cast<std::size_t>(colour & 0x0F)]);
  buffer_ += 'm';
  terminal_colour_ = colour;
}

void TerminalBackend::NoticeGivingBack() {
  if (!times_given_back_) return;
  const unsigned count = times_given_back_();
  if (count == given_back_seen_) return;
  given_back_seen_ = count;
  // The shell wrote on the terminal meanwhile and reset its colours; the cursor stands at the
  // start of a row of its own, most likely. Whatever was rendered and not yet written was
  // meant for the old place, and the whole row is drawn again from its first column.
  buffer_.clear();
  shown_.fill(Cell{});
  whole_row_next_ = true;
  terminal_column_ = -1;
  terminal_colour_ = -1;
  at_row_start_ = false;
}

void TerminalBackend::WriteBuffer() {
  if (buffer_.empty()) return;
  // While the bytes go out, the cursor may stand where they start or where they end.
  row_start_.Set(row_start_.AtRowStart() && at_row_start_);
  const bool written = sink_(buffer_);
  buffer_.clear();
  if (!written) {
    lost_ = true;
    throw ScreenLost{};
  }
  row_start_.Set(at_row_start_);
  last_write_ = clock_();
}

}  // namespace kestrane
