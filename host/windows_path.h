#pragma once

#include <string>
#include <string_view>

namespace kestrane {

/// The code page of board paths: the bytes of a control line name folders in code page 437.
inline constexpr unsigned kBoardCodePage = 437;

/// The Windows path for `board_path`: its code page 437 bytes as UTF-16, through Windows' own
/// table for that code page, so the name opened is the one the screen shows whatever the
/// system's code pages are. Drive letters, "\" and "/", and names in any case are Windows' own.
/// A path too long for the ordinary form is given as ExtendedPathOf gives it. Throws Failure 64
/// for `*`, `?` or a NUL byte in the path.
std::wstring WindowsPathOf(std::string_view board_path);

/// `path` made absolute (against the current folder) with the "\\?\" prefix, the form the wide
/// file functions take at any length.
std::wstring ExtendedPathOf(const std::wstring& path);

/// True when `path` begins with a drive letter that names no drive on this system.
bool NamesMissingDrive(std::wstring_view path);

/// `text` as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8Of(std::wstring_view text);

/// `text`, UTF-8, as UTF-16.
std::wstring WideOfUtf8(std::string_view text);

/// True when `a` and `b` are the same names or paths but for case, as Windows compares them.
bool SameIgnoringCase(std::wstring_view a, std::wstring_view b);

/// The folder part of `path`: everything before its last "\" or "/", that separator kept.
std::wstring_view FolderOf(std::wstring_view path);

/// The name part of `path`: everything after its last "\" or "/".
std::wstring_view NameOf(std::wstring_view path);

}  // namespace kestrane
