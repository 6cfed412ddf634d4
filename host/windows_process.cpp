#include <windows.h>

#include <bit>
#include <cstdio>
#include <string>
#include <utility>

#include "host/host_process.h"

namespace kestrane {
namespace {

bool IsOpen(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Gives a standard handle that is missing (a program started without it) the null device, so
// that what is written there goes nowhere instead of failing; and the C library's stream for
// it too, which was made from the missing handle.
void OpenOnNullDevice(DWORD standard, std::FILE* stream, const char* mode) {
  if (IsOpen(GetStdHandle(standard))) return;
  // Inherited by programs this one might start, as standard handles are.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  const HANDLE null_device =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  if (!IsOpen(null_device)) return;
  // Open for the life of the process, as the standard handle it now is.
  SetStdHandle(standard, null_device);
  static_cast<void>(std::freopen("NUL", mode, stream));
}

}  // namespace

void PrepareHostProcess() {
  // Hardware trouble (a drive not ready, a write-protected disk) comes back as a failed call,
  // never as a box asking the operator to retry.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, nullptr);
  OpenOnNullDevice(STD_INPUT_HANDLE, stdin, "r");
  OpenOnNullDevice(STD_OUTPUT_HANDLE, stdout, "w");
  OpenOnNullDevice(STD_ERROR_HANDLE, stderr, "w");
}

std::optional<std::string> EnterFolder(const std::string& folder) {
  if (SetCurrentDirectoryA(folder.c_str())) return std::nullopt;
  const DWORD error = GetLastError();
  char* words = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&words), 0, nullptr);
  std::string reason = length > 0 ? std::string(words, length) : "error " + std::to_string(error);
  if (words != nullptr) LocalFree(words);
  // The system's words end with a full stop and a line end.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == '.' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason;
}

unsigned UsableProcessors() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

std::thread StartSignalFreeThread(std::function<void()> work) {
  // Console events come on a thread of their own on Windows; there is no signal to block.
  return std::thread(std::move(work));
}

}  // namespace kestrane
