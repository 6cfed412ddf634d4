#pragma once

// A console in memory for tests of the Windows console backend and keyboard: a screen buffer
// of cells that takes text as the Windows console does (processed CR and LF, the wrap at the
// end of a row only when that mode is on, a scroll at the bottom), and an input queue of
// events.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/windows_console_api.h"

namespace kestrane::testing {

/// One cell of the fake screen buffer.
struct FakeCell {
  wchar_t character = L' ';
  WORD attribute = 0x07;
};

/// What the fake screen holds; shared with the test, which keeps it after the backend owns
/// the fake.
struct FakeScreenState {
  int width = 80;
  int height = 25;
  std::vector<std::vector<FakeCell>> cells;
  COORD cursor = {0, 0};
  WORD attribute = 0x07;
  DWORD mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  CONSOLE_CURSOR_INFO cursor_info = {25, TRUE};
  int writes = 0;              // calls of Write
  int fail_writes_after = -1;  // Write fails once this many have been made; -1 never
  std::function<void()> during_write;  // when set, called inside each Write before it writes

  /// A buffer of `width` by `height` blank cells in `attribute`, the cursor at `cursor`.
  FakeScreenState(int width, int height, WORD attribute, COORD cursor);

  /// The characters of row `y`, trailing blanks removed.
  std::wstring Text(int y) const;
  /// The attribute of the cell at column `x` of row `y`.
  WORD AttributeAt(int x, int y) const { return cells[y][x].attribute; }
};

/// The ConsoleScreen over a FakeScreenState.
class FakeConsoleScreen : public ConsoleScreen {
 public:
  explicit FakeConsoleScreen(std::shared_ptr<FakeScreenState> state) : state_(std::move(state)) {}

  bool GetInfo(CONSOLE_SCREEN_BUFFER_INFO& info) override;
  bool GetCursor(CONSOLE_CURSOR_INFO& cursor) override;
  bool SetCursor(const CONSOLE_CURSOR_INFO& cursor) override;
  bool MoveCursor(COORD position) override;
  bool SetAttribute(WORD attribute) override;
  bool Write(std::wstring_view text) override;
  bool FillBlank(COORD from, DWORD count, WORD attribute) override;
  bool GetMode(DWORD& mode) override;
  bool SetMode(DWORD mode) override;

 private:
  void LineFeed();

  std::shared_ptr<FakeScreenState> state_;
};

/// What the fake input holds; shared with the test.
struct FakeInputState {
  DWORD mode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
               ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_MOUSE_INPUT;
  std::deque<INPUT_RECORD> events;
  int waiting_calls = 0;     // calls of Waiting
  int reads = 0;             // calls of Read
  std::vector<DWORD> waits;  // the timeout of each Wait

  /// Queues a key press of `virtual_key` typing `character`: the key going down, then up.
  void Press(WORD virtual_key, wchar_t character, WORD scan_code = 0, DWORD state = 0);
  /// Queues an input event that is no key: a focus change.
  void Focus();
};

/// The ConsoleInput over a FakeInputState.
class FakeConsoleInput : public ConsoleInput {
 public:
  explicit FakeConsoleInput(std::shared_ptr<FakeInputState> state) : state_(std::move(state)) {}

  bool GetMode(DWORD& mode) override;
  bool SetMode(DWORD mode) override;
  DWORD Waiting() override;
  DWORD Peek(INPUT_RECORD* records, DWORD count) override;
  DWORD Read(INPUT_RECORD* records, DWORD count) override;
  bool Wait(DWORD milliseconds) override;

 private:
  std::shared_ptr<FakeInputState> state_;
};

/// A key event record, as the console reports a key going down or up.
KEY_EVENT_RECORD KeyEvent(WORD virtual_key, wchar_t character, WORD scan_code = 0, DWORD state = 0,
                          bool down = true);

}  // namespace kestrane::testing
