/*
 * Converts path bytes in code page 437 to the UTF-16 that the wide file functions take, and
 * compares and splits such paths. WindowsPathOf refuses wildcards first, then widens the bytes,
 * and sends only long results through ExtendedPathOf. Conversions call the system twice, once to
 * measure and once to fill. Nothing is cached, but ExtendedPathOf depends on the process's current
 * folder.
 */
#include "host/windows_path.h"

#include <windows.h>

#include <climits>

#include "host/failure.h"
#include "host/windows_errors.h"

namespace kestrane {
namespace {

// Paths at least this long are given the "\\?\" prefix: the ordinary form ends at MAX_PATH.
constexpr std::size_t kLongPath = MAX_PATH;

// The conversion calls take an int, where a larger size could turn negative, and -1 would mean
// NUL-terminated text.
int CheckedLength(std::size_t length) {
  if (length > INT_MAX) throw Failure(FailureNumber::kBadFileName, "a path too long to use");
  return static_cast<int>(length);
}

std::wstring Widen(std::string_view bytes, UINT code_page) {
  // MultiByteToWideChar fails on a length of zero, so empty text must return before it.
  if (bytes.empty()) return {};
  const int length = CheckedLength(bytes.size());
  const int wide_length = MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
  if (wide_length <= 0) ThrowLastError("cannot read the path " + std::string(bytes));
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), wide_length);
  return wide;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring ExtendedPathOf(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) ThrowLastError("cannot find the full path of " + Utf8Of(path));
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  // The measuring call counts the closing NUL and the filling call does not: "C:\a" gives 5, then
  // 4. A result that is not smaller means the path outgrew the buffer between the calls.
  if (size == 0 || size >= full.size()) {
    ThrowLastError("cannot find the full path of " + Utf8Of(path));
  }
  full.resize(size);
  // "\\server\share" becomes "\\?\UNC\server\share", its own two backslashes dropped.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring WindowsPathOf(std::string_view board_path) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  if (board_path.find_first_of(std::string_view("*?\0", 3)) != std::string_view::npos) {
    throw Failure(FailureNumber::kBadFileName,
                  "a wildcard or NUL byte in the path " + std::string(board_path));
  }
  // Code page 437 is part of every Windows; the OEM code page stands in should it be missing.
  const UINT code_page = IsValidCodePage(kBoardCodePage) ? kBoardCodePage : CP_OEMCP;
  std::wstring path = Widen(board_path, code_page);
  // MAX_PATH, 260, counts the closing NUL, so 259 characters still fit the ordinary form.
  if (path.size() >= kLongPath) path = ExtendedPathOf(path);
  return path;
}

bool NamesMissingDrive(std::wstring_view path) {
  if (path.starts_with(L"\\\\?\\")) path.remove_prefix(4);
  if (path.size() < 2 || path[1] != L':') return false;
  const wchar_t letter = path[0];
  if (!((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z'))) return false;
  const wchar_t root[] = {letter, L':', L'\\', L'\0'};
  return GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
}

std::string Utf8Of(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = CheckedLength(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::wstring WideOfUtf8(std::string_view text) { return Widen(text, CP_UTF8); }

bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// "C:\a\b.txt" gives "C:\a\", and a path without separators gives an empty view. The result points
// into the caller's text.
std::wstring_view FolderOf(std::wstring_view path) {
  std::size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

std::wstring_view NameOf(std::wstring_view path) { return path.substr(FolderOf(path).size()); }

}  // namespace kestrane
