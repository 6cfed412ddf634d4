/*
 * Passes each call on to the Win32 console function for the handle held, and reduces the outcome
 * to one form: false for a failed action, 0 for a failed count. No error code is kept, so a caller
 * learns only that a call failed. Write alone loops, since the console may take a text in parts.
 */
#include "console/windows_console_api.h"

#include <algorithm>

namespace kestrane {

bool RealConsoleScreen::GetInfo(CONSOLE_SCREEN_BUFFER_INFO& info) {
  return GetConsoleScreenBufferInfo(output_, &info) != 0;
}

bool RealConsoleScreen::GetCursor(CONSOLE_CURSOR_INFO& cursor) {
  return GetConsoleCursorInfo(output_, &cursor) != 0;
}

bool RealConsoleScreen::SetCursor(const CONSOLE_CURSOR_INFO& cursor) {
  return SetConsoleCursorInfo(output_, &cursor) != 0;
}

bool RealConsoleScreen::MoveCursor(COORD position) {
  return SetConsoleCursorPosition(output_, position) != 0;
}

bool RealConsoleScreen::SetAttribute(WORD attribute) {
  return SetConsoleTextAttribute(output_, attribute) != 0;
}

bool RealConsoleScreen::Write(std::wstring_view text) {
  while (!text.empty()) {
    // The console takes a limited amount at once; rows are far shorter.
    const auto count = static_cast<DWORD>(std::min<std::size_t>(text.size(), 8192));
    DWORD written = 0;
    if (!WriteConsoleW(output_, text.data(), count, &written, nullptr) || written == 0) {
      return false;
    }
    // Goes on by what was really taken: 10000 characters need at least two calls, 8192 and 1808. A
    // call that takes none counts as failure above, or the loop would never end.
    text.remove_prefix(written);
  }
  return true;
}

bool RealConsoleScreen::FillBlank(COORD from, DWORD count, WORD attribute) {
  DWORD done = 0;
  // Characters and attributes are filled separately; if the second call fails, the blanks stay in
  // their old colours.
  return FillConsoleOutputCharacterW(output_, L' ', count, from, &done) != 0 &&
         FillConsoleOutputAttribute(output_, attribute, count, from, &done) != 0;
}

bool RealConsoleScreen::GetMode(DWORD& mode) { return GetConsoleMode(output_, &mode) != 0; }

bool RealConsoleScreen::SetMode(DWORD mode) { return SetConsoleMode(output_, mode) != 0; }

bool RealConsoleInput::GetMode(DWORD& mode) { return GetConsoleMode(input_, &mode) != 0; }

bool RealConsoleInput::SetMode(DWORD mode) { return SetConsoleMode(input_, mode) != 0; }

DWORD RealConsoleInput::Waiting() {
  DWORD count = 0;
  return GetNumberOfConsoleInputEvents(input_, &count) ? count : 0;
}

DWORD RealConsoleInput::Peek(INPUT_RECORD* records, DWORD count) {
  DWORD got = 0;
  return PeekConsoleInputW(input_, records, count, &got) ? got : 0;
}

DWORD RealConsoleInput::Read(INPUT_RECORD* records, DWORD count) {
  DWORD got = 0;
  return ReadConsoleInputW(input_, records, count, &got) ? got : 0;
}

bool RealConsoleInput::Wait(DWORD milliseconds) {
  // A timeout and a failed wait both give false.
  return WaitForSingleObject(input_, milliseconds) == WAIT_OBJECT_0;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  // GetConsoleMode succeeds only on console handles, so its result tells them from files and
  // pipes; the mode itself is dropped.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace kestrane
