#include <windows.h>

#include <cstdio>
#include <io.h>

#include "host/host_process.h"

namespace kestrane {
namespace {

bool IsOpen(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Gives a standard handle that is missing (a program started without it) the null device, so
// that what is written there goes nowhere instead of failing.
void OpenOnNullDevice(DWORD standard, int fd, std::FILE* stream, const char* mode) {
  if (!IsOpen(GetStdHandle(standard))) {
    // Inherited by programs this one might start, as standard handles are.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    const HANDLE null_device =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
    if (IsOpen(null_device)) SetStdHandle(standard, null_device);
  }
  // The C library's stream for it may be missing too.
  if (_get_osfhandle(fd) == -1) static_cast<void>(std::freopen("NUL", mode, stream));
}

}  // namespace

void PrepareHostProcess() {
  // Hardware trouble (a drive not ready, a write-protected disk) comes back as a failed call,
  // never as a box asking the operator to retry.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, nullptr);
  OpenOnNullDevice(STD_INPUT_HANDLE, 0, stdin, "r");
  OpenOnNullDevice(STD_OUTPUT_HANDLE, 1, stdout, "w");
  OpenOnNullDevice(STD_ERROR_HANDLE, 2, stderr, "w");
}

}  // namespace kestrane
