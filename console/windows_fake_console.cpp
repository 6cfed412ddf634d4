/*
 * Keeps a console's cells, cursor, modes and input queue in memory, in state objects that tests
 * share with the fakes to prepare a situation and to look at the result. On the screen side, Write
 * puts characters into the cells under the mode and attribute last set, and LineFeed moves down or
 * scrolls for it. On the input side, Press and Focus fill the queue, Waiting and Peek look at it,
 * and Read takes records away. Nothing here blocks or sleeps: calls are counted or recorded
 * instead.
 */
#include "console/windows_fake_console.h"

#include <algorithm>
#include <utility>

namespace kestrane::testing {

// Cells are indexed by row, then column. The start cursor is taken unchecked and must lie inside
// the buffer, because Write uses it as an index.
FakeScreenState::FakeScreenState(int width_, int height_, WORD attribute_, COORD cursor_)
    : width(width_),
      height(height_),
      cells(static_cast<std::size_t>(height_),
            std::vector<FakeCell>(static_cast<std::size_t>(width_), FakeCell{L' ', attribute_})),
      cursor(cursor_),
      attribute(attribute_) {}

std::wstring FakeScreenState::Text(int y) const {
  std::wstring text;
  for (const FakeCell& cell : cells[static_cast<std::size_t>(y)]) text += cell.character;
  // In a blank row the search finds nothing and returns npos; adding 1 wraps to 0, so the whole
  // string is erased.
  text.erase(text.find_last_not_of(L' ') + 1);
  return text;
}

bool FakeConsoleScreen::GetInfo(CONSOLE_SCREEN_BUFFER_INFO& info) {
  info = {};
  info.dwSize = {static_cast<SHORT>(state_->width), static_cast<SHORT>(state_->height)};
  info.dwCursorPosition = state_->cursor;
  info.wAttributes = state_->attribute;
  // The window covers the whole buffer, and its edges are inclusive: 80 columns give a right edge
  // of 79.
  info.srWindow = {0, 0, static_cast<SHORT>(state_->width - 1),
                   static_cast<SHORT>(state_->height - 1)};
  info.dwMaximumWindowSize = info.dwSize;
  return true;
}

bool FakeConsoleScreen::GetCursor(CONSOLE_CURSOR_INFO& cursor) {
  cursor = state_->cursor_info;
  return true;
}

bool FakeConsoleScreen::SetCursor(const CONSOLE_CURSOR_INFO& cursor) {
  state_->cursor_info = cursor;
  return true;
}

bool FakeConsoleScreen::MoveCursor(COORD position) {
  // A refused move leaves the cursor where it was, so it stays a valid index into the cells.
  if (position.X < 0 || position.Y < 0 || position.X >= state_->width ||
      position.Y >= state_->height) {
    return false;
  }
  state_->cursor = position;
  return true;
}

bool FakeConsoleScreen::SetAttribute(WORD attribute) {
  state_->attribute = attribute;
  return true;
}

void FakeConsoleScreen::LineFeed() {
  state_->cursor.X = 0;
  if (state_->cursor.Y + 1 < state_->height) {
    ++state_->cursor.Y;
    return;
  }
  // At the bottom the buffer scrolls up; the new row is blank in the attribute in force.
  state_->cells.erase(state_->cells.begin());
  // One row went at the top and one comes at the bottom, so the height stays the same and the
  // cursor's row is still the last.
  state_->cells.emplace_back(static_cast<std::size_t>(state_->width),
                             FakeCell{L' ', state_->attribute});
}

bool FakeConsoleScreen::Write(std::wstring_view text) {
  // A negative limit means no failures; a limit of n lets n calls succeed. Failed calls are not
  // counted, so once the limit is reached the failure lasts.
  if (state_->fail_writes_after >= 0 && state_->writes >= state_->fail_writes_after) return false;
  ++state_->writes;
  // Runs before the mode is read and before any cell changes, so what it alters already applies to
  // this write.
  if (state_->during_write) state_->during_write();
  const bool processed = (state_->mode & ENABLE_PROCESSED_OUTPUT) != 0;
  const bool wrap = (state_->mode & ENABLE_WRAP_AT_EOL_OUTPUT) != 0;
  for (const wchar_t c : text) {
    if (processed && c == L'\r') {
      state_->cursor.X = 0;
      continue;
    }
    if (processed && c == L'\n') {
      LineFeed();
      continue;
    }
    auto& cell = state_->cells[static_cast<std::size_t>(state_->cursor.Y)]
                              [static_cast<std::size_t>(state_->cursor.X)];
    cell = FakeCell{c, state_->attribute};
    // With the wrap on, the cursor moves down as soon as the last column is filled, so 80
    // characters and a line feed go down two rows on an 80-column screen.
    if (state_->cursor.X + 1 < state_->width) {
      ++state_->cursor.X;
    } else if (wrap) {
      LineFeed();
    }
    // Without the wrap the cursor stays in the last column, which the next character overwrites.
  }
  return true;
}

// Runs on over row ends and stops at the bottom, leaving the cursor alone: 4 cells from column 78
// of 80 blank two there and two in the next row.
bool FakeConsoleScreen::FillBlank(COORD from, DWORD count, WORD attribute) {
  int x = from.X;
  int y = from.Y;
  for (DWORD i = 0; i < count && y < state_->height; ++i) {
    state_->cells[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
        FakeCell{L' ', attribute};
    if (++x == state_->width) {
      x = 0;
      ++y;
    }
  }
  return true;
}

bool FakeConsoleScreen::GetMode(DWORD& mode) {
  mode = state_->mode;
  return true;
}

bool FakeConsoleScreen::SetMode(DWORD mode) {
  state_->mode = mode;
  return true;
}

KEY_EVENT_RECORD KeyEvent(WORD virtual_key, wchar_t character, WORD scan_code, DWORD state,
                          bool down) {
  KEY_EVENT_RECORD event = {};
  event.bKeyDown = down ? TRUE : FALSE;
  event.wRepeatCount = 1;
  event.wVirtualKeyCode = virtual_key;
  event.wVirtualScanCode = scan_code;
  event.uChar.UnicodeChar = character;
  event.dwControlKeyState = state;
  return event;
}

void FakeInputState::Press(WORD virtual_key, wchar_t character, WORD scan_code, DWORD state) {
  // One press is two records, down and up, which a test must allow for when it counts the queue.
  for (const bool down : {true, false}) {
    INPUT_RECORD record = {};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent = KeyEvent(virtual_key, character, scan_code, state, down);
    events.push_back(record);
  }
}

void FakeInputState::Focus() {
  INPUT_RECORD record = {};
  record.EventType = FOCUS_EVENT;
  record.Event.FocusEvent.bSetFocus = TRUE;
  events.push_back(record);
}

bool FakeConsoleInput::GetMode(DWORD& mode) {
  mode = state_->mode;
  return true;
}

bool FakeConsoleInput::SetMode(DWORD mode) {
  state_->mode = mode;
  return true;
}

DWORD FakeConsoleInput::Waiting() {
  ++state_->waiting_calls;
  return static_cast<DWORD>(state_->events.size());
}

// The records stay queued; at most count are copied, fewer when fewer wait.
DWORD FakeConsoleInput::Peek(INPUT_RECORD* records, DWORD count) {
  const auto got = std::min<std::size_t>(count, state_->events.size());
  std::copy_n(state_->events.begin(), got, records);
  return static_cast<DWORD>(got);
}

DWORD FakeConsoleInput::Read(INPUT_RECORD* records, DWORD count) {
  ++state_->reads;
  // With an empty queue this returns 0 at once; the count of reads lets a test notice a read that
  // would have blocked on a real console.
  const auto got = std::min<std::size_t>(count, state_->events.size());
  std::copy_n(state_->events.begin(), got, records);
  state_->events.erase(state_->events.begin(),
                       state_->events.begin() + static_cast<std::ptrdiff_t>(got));
  return static_cast<DWORD>(got);
}

bool FakeConsoleInput::Wait(DWORD milliseconds) {
  // No time passes here, so a caller must take false as the end of its wait.
  state_->waits.push_back(milliseconds);
  return !state_->events.empty();
}

}  // namespace kestrane::testing
