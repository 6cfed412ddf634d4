/*
 * Turns Windows error codes into the Failure that is thrown for them. Control runs down a chain:
 * ThrowLastError fetches the code, ThrowWindowsError picks its failure number, and
 * ThrowWindowsFailure builds the text and throws. A caller that knows a fitter number than the
 * table gives can enter at the last step.
 */
#include "host/windows_errors.h"

#include <string>

namespace kestrane {

// Many codes fold into one number, which cannot be turned back into the code; the text made by
// ThrowWindowsFailure still carries it.
FailureNumber FailureForWindowsError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return FailureNumber::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return FailureNumber::kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_FILE_READ_ONLY:
    case ERROR_DELETE_PENDING:
    case ERROR_CANT_ACCESS_FILE:
      return FailureNumber::kPathFileAccessError;
    // A file in use elsewhere ends up here, so a sharing violation and a denied access give
    // different numbers.
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return FailureNumber::kPermissionDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return FailureNumber::kDiskFull;
    case ERROR_NOT_READY:
    case ERROR_WRONG_DISK:
      return FailureNumber::kDiskNotReady;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return FailureNumber::kBadFileName;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_CANNOT_MAKE:  // a full directory, as on a FAT root
      return FailureNumber::kTooManyFiles;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return FailureNumber::kDeviceUnavailable;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_NOT_DOS_DISK:
      return FailureNumber::kDiskMediaError;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return FailureNumber::kOutOfMemory;
    default:
      // ERROR_READ_FAULT, ERROR_WRITE_FAULT, ERROR_GEN_FAILURE and all the board's world has no
      // word for.
      return FailureNumber::kDeviceIoError;
  }
}

namespace {

// The system's own words for `error`, without the full stop and line end they come with.
std::string SystemWords(DWORD error) {
  char* words = nullptr;
  // The system allocates the buffer and stores its address in `words`, hence the cast; LocalFree
  // must give it back. Inserts such as %1 stay as they are, because no arguments are passed for
  // them.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&words), 0, nullptr);
  std::string text =
      length > 0 ? std::string(words, length) : "Windows error " + std::to_string(error);
  if (words != nullptr) LocalFree(words);
  // Strips from the end only: "Access is denied." with its CR LF loses three characters, while a
  // full stop inside the text stays.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

void ThrowWindowsError(DWORD error, std::string_view context) {
  ThrowWindowsFailure(FailureForWindowsError(error), error, context);
}

void ThrowLastError(std::string_view context) { ThrowWindowsError(GetLastError(), context); }

void ThrowWindowsFailure(FailureNumber number, DWORD error, std::string_view context) {
  // Context "cannot write X" and error 112 give "cannot write X (Windows error 112)"; the system's
  // words travel as a separate argument.
  std::string what(context);
  what += " (Windows error ";
  what += std::to_string(error);
  what += ")";
  throw Failure(number, what, SystemWords(error), "");
}

}  // namespace kestrane
