#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

/// The directory a control line names: the text before its first blank (0x20; a tab is no
/// blank), or the whole line when it holds no blank. An empty line names nothing.
std::optional<std::string_view> DirectoryOfControlLine(std::string_view control_line);

/// The path of an area's list: the directory, one backslash, and "FILES.BBS" (no second
/// backslash when the directory already ends in one).
std::string ListPathOf(std::string_view directory);

/// The directory as the screen shows it: A to Z changed to a to z, nothing else changed.
std::string DisplayDirectory(std::string_view directory);

/// What the screen shows after the displayed directory: "files.bbs" when the directory ends in
/// a backslash, "\files.bbs" otherwise.
std::string_view DisplayListName(std::string_view directory);

}  // namespace kestrane
