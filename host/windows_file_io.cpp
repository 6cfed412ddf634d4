/*
 * Reads and writes open files at explicit offsets, so progress is counted in a variable and not
 * taken from the file pointer. A refused write becomes a Failure naming the path, while SetLength
 * returns false and leaves the decision to its caller.
 */
#include "host/windows_file_io.h"

#include <algorithm>

#include "host/windows_errors.h"
#include "host/windows_path.h"

namespace kestrane {
namespace {

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at = {};
  // The cast keeps the low 32 bits: offset 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

void WriteAt(HANDLE file, std::string_view block, std::uint64_t& offset, const std::wstring& path) {
  while (!block.empty()) {
    OVERLAPPED at = At(offset);
    DWORD written = 0;
    const auto count = static_cast<DWORD>(std::min(block.size(), kMostAtOnce));
    if (!WriteFile(file, block.data(), count, &written, &at)) {
      ThrowLastError("cannot write " + Utf8Of(path));
    }
    // A write that succeeds with no bytes moved would otherwise repeat forever.
    if (written == 0) ThrowWindowsError(ERROR_WRITE_FAULT, "cannot write " + Utf8Of(path));
    block.remove_prefix(written);
    offset += written;
  }
}

void FlushFile(HANDLE file, const std::wstring& path) {
  if (FlushFileBuffers(file)) return;
  const DWORD error = GetLastError();
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) return;
  ThrowWindowsError(error, "cannot write " + Utf8Of(path));
}

bool SetLength(HANDLE file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

std::string ReadAllFromStart(HANDLE file, const std::wstring& path) {
  std::string bytes;
  std::uint64_t offset = 0;
  for (;;) {
    // Keeps at least 65536 bytes of room past `offset`, even after short reads; the surplus is cut
    // off after the loop.
    bytes.resize(bytes.size() + 65536);
    OVERLAPPED at = At(offset);
    DWORD got = 0;
    if (!ReadFile(file, bytes.data() + offset, 65536, &got, &at)) {
      const DWORD error = GetLastError();
      // A read at an offset at or past the end can fail with this code instead of returning 0
      // bytes; both end the loop.
      if (error != ERROR_HANDLE_EOF) ThrowWindowsError(error, "cannot read " + Utf8Of(path));
      got = 0;
    }
    offset += got;
    if (got == 0) break;
  }
  bytes.resize(static_cast<std::size_t>(offset));
  // A read at an offset moves the file pointer too; the next plain read starts at the start.
  LARGE_INTEGER start = {};
  static_cast<void>(SetFilePointerEx(file, start, nullptr, FILE_BEGIN));
  return bytes;
}

}  // namespace kestrane
