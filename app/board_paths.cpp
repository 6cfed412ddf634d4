/*
 * Turns a control line into a directory, and a directory into the path to open and the text to
 * show.
 */
#include "app/board_paths.h"

#include "ascii/ascii.h"
namespace kestrane {

namespace {

bool EndsInBackslash(std::string_view directory) { return directory.ends_with('\\'); }

}  // namespace

std::optional<std::string_view> DirectoryOfControlLine(std::string_view control_line) {
  if (control_line.empty()) return std::nullopt;
  // With no blank, find gives npos, which substr cuts to the whole line. The view points into the
  // caller's text.
  return control_line.substr(0, control_line.find(' '));
}

std::string ListPathOf(std::string_view directory) {
  std::string path(directory);
  if (!EndsInBackslash(directory)) path += '\\';
  path += "FILES.BBS";
  return path;
}

std::string DisplayDirectory(std::string_view directory) { return AsciiLower(directory); }

std::string_view DisplayListName(std::string_view directory) {
  return EndsInBackslash(directory) ? "files.bbs" : "\\files.bbs";
}

}  // namespace kestrane
