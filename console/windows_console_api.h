#pragma once

#include <windows.h>

#include <cstddef>
#include <string_view>

namespace kestrane {

/// The console screen functions the program uses: the real console's, or a fake one in tests.
/// Positions are cells of the console's screen buffer. Each returns false when it failed.
class ConsoleScreen {
 public:
  virtual ~ConsoleScreen() = default;

  /// The buffer's size, the cursor's position and the text attribute in force.
  virtual bool GetInfo(CONSOLE_SCREEN_BUFFER_INFO& info) = 0;
  /// The cursor's size and visibility.
  virtual bool GetCursor(CONSOLE_CURSOR_INFO& cursor) = 0;
  /// Sets the cursor's size and visibility.
  virtual bool SetCursor(const CONSOLE_CURSOR_INFO& cursor) = 0;
  /// Moves the cursor (and the window with it, to keep it in view).
  virtual bool MoveCursor(COORD position) = 0;
  /// Sets the attribute (colours) of the text written next.
  virtual bool SetAttribute(WORD attribute) = 0;
  /// Writes `text` at the cursor in the attribute in force, all of it.
  virtual bool Write(std::wstring_view text) = 0;
  /// Fills `count` cells from `from` on with blanks in `attribute`; the cursor stays.
  virtual bool FillBlank(COORD from, DWORD count, WORD attribute) = 0;
  /// The output mode (ENABLE_PROCESSED_OUTPUT, ENABLE_WRAP_AT_EOL_OUTPUT, ...).
  virtual bool GetMode(DWORD& mode) = 0;
  /// Sets the output mode.
  virtual bool SetMode(DWORD mode) = 0;
};

/// The console input functions the program uses: the real console's, or a fake one in tests.
class ConsoleInput {
 public:
  virtual ~ConsoleInput() = default;

  /// The input mode (ENABLE_LINE_INPUT, ENABLE_ECHO_INPUT, ENABLE_PROCESSED_INPUT, ...).
  virtual bool GetMode(DWORD& mode) = 0;
  /// Sets the input mode.
  virtual bool SetMode(DWORD mode) = 0;
  /// How many input events wait; 0 when none do or the count cannot be had.
  virtual DWORD Waiting() = 0;
  /// Copies up to `count` waiting events to `records` without taking them; returns how many.
  virtual DWORD Peek(INPUT_RECORD* records, DWORD count) = 0;
  /// Takes up to `count` waiting events into `records`; returns how many. Called only when
  /// events wait, so it does not block.
  virtual DWORD Read(INPUT_RECORD* records, DWORD count) = 0;
  /// Waits up to `milliseconds` for an input event; true when one waits.
  virtual bool Wait(DWORD milliseconds) = 0;
};

/// The console screen on `output` (not owned), a console screen buffer handle.
class RealConsoleScreen : public ConsoleScreen {
 public:
  explicit RealConsoleScreen(HANDLE output) : output_(output) {}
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
  HANDLE output_;
};

/// The console input on `input` (not owned), a console input buffer handle.
class RealConsoleInput : public ConsoleInput {
 public:
  explicit RealConsoleInput(HANDLE input) : input_(input) {}
  bool GetMode(DWORD& mode) override;
  bool SetMode(DWORD mode) override;
  DWORD Waiting() override;
  DWORD Peek(INPUT_RECORD* records, DWORD count) override;
  DWORD Read(INPUT_RECORD* records, DWORD count) override;
  bool Wait(DWORD milliseconds) override;

 private:
  HANDLE input_;
};

/// True when `handle` is a console (input or screen buffer), not a file or pipe.
bool IsConsole(HANDLE handle);

}  // namespace kestrane
