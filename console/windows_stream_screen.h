#pragma once

#include <windows.h>

#include <string_view>

#include "console/windows_console_api.h"
#include "console/windows_signal_end.h"

namespace kestrane {

/// The console screen `screen` (not owned), each call of which is a write to a standard
/// stream (StandardStreamWrite): once an end by a console event has begun, the thread stops at
/// its next call, so that nothing it draws comes after the modes the end gave back and the
/// lines it wrote.
class StandardStreamScreen final : public ConsoleScreen {
 public:
  /// Draws on `screen`, which must outlive this.
  explicit StandardStreamScreen(ConsoleScreen& screen) : screen_(screen) {}

  /// The buffer's size, the cursor's position and the text attribute in force.
  bool GetInfo(CONSOLE_SCREEN_BUFFER_INFO& info) override {
    const StandardStreamWrite writing;
    return screen_.GetInfo(info);
  }
  /// The cursor's size and visibility.
  bool GetCursor(CONSOLE_CURSOR_INFO& cursor) override {
    const StandardStreamWrite writing;
    return screen_.GetCursor(cursor);
  }
  /// Sets the cursor's size and visibility.
  bool SetCursor(const CONSOLE_CURSOR_INFO& cursor) override {
    const StandardStreamWrite writing;
    return screen_.SetCursor(cursor);
  }
  /// Moves the cursor.
  bool MoveCursor(COORD position) override {
    const StandardStreamWrite writing;
    return screen_.MoveCursor(position);
  }
  /// Sets the attribute of the text written next.
  bool SetAttribute(WORD attribute) override {
    const StandardStreamWrite writing;
    return screen_.SetAttribute(attribute);
  }
  /// Writes `text` at the cursor.
  bool Write(std::wstring_view text) override {
    const StandardStreamWrite writing;
    return screen_.Write(text);
  }
  /// Fills cells with blanks; the cursor stays.
  bool FillBlank(COORD from, DWORD count, WORD attribute) override {
    const StandardStreamWrite writing;
    return screen_.FillBlank(from, count, attribute);
  }
  /// The output mode.
  bool GetMode(DWORD& mode) override {
    const StandardStreamWrite writing;
    return screen_.GetMode(mode);
  }
  /// Sets the output mode.
  bool SetMode(DWORD mode) override {
    const StandardStreamWrite writing;
    return screen_.SetMode(mode);
  }

 private:
  ConsoleScreen& screen_;
};

}  // namespace kestrane
