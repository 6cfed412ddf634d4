#include "host/posix_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ascii/ascii.h"
#include "host/failure.h"
#include "host/posix_errors.h"
#include "host/posix_folder_index.h"

namespace kestrane {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string_view> SplitParts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    // Doubled separators make empty parts, which name nothing.
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void RefuseBadNames(std::string_view board_path) {
  for (const char c : board_path) {
    if (c == '*' || c == '?') {
      throw Failure(FailureNumber::kBadFileName, "wildcard in path " + std::string(board_path));
    }
    // A host path cannot hold NUL: it would silently cut the name.
    if (c == '\0') throw Failure(FailureNumber::kBadFileName, "NUL byte in path");
  }
}

// Where resolution starts (a drive's root, "/" or "" for the current directory), and the rest.
struct Start {
  std::string base;
  std::string_view rest;
  bool on_drive = false;
};

// The parts of a path on a drive with "." and ".." resolved on the text, as DOS resolves them:
// ".." takes away the part before it, and at the drive's root stays there, so that no path on
// a drive leads off it.
std::vector<std::string_view> ResolvedOnDrive(const std::vector<std::string_view>& parts) {
  std::vector<std::string_view> resolved;
  for (const std::string_view part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(part);
  }
  return resolved;
}

Start FindStart(std::string_view board_path, const EnvironmentLookup& environment) {
  if (board_path.size() >= 2 && IsAsciiLetter(board_path[0]) && board_path[1] == ':') {
    const std::string variable = std::string("KESTRANE_DRIVE_") + AsciiUpper(board_path[0]);
    std::optional<std::string> root = environment(variable);
    // An empty root would silently turn every path on the drive into one from "/".
    if (!root || root->empty()) {
      throw Failure(FailureNumber::kDeviceUnavailable,
                    std::string(board_path.substr(0, 2)) + " is not mapped: set " + variable);
    }
    return {std::move(*root), board_path.substr(2), true};
  }
  if (!board_path.empty() && IsSeparator(board_path[0])) return {"/", board_path};
  return {"", board_path};
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string_view DirectoryOf(std::string_view host_path) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return host_path.substr(0, 1);
  return host_path.substr(0, slash);
}

std::string_view NameOf(std::string_view host_path) {
  const std::size_t slash = host_path.rfind('/');
  return slash == std::string_view::npos ? host_path : host_path.substr(slash + 1);
}

std::string JoinHostPath(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

std::string ResolveBoardPath(std::string_view board_path, const EnvironmentLookup& environment,
                             FolderIndex* folders) {
  RefuseBadNames(board_path);
  // Without a run's index, one for this path alone: each folder is listed when it is looked in.
  std::optional<FolderIndex> own;
  if (folders == nullptr) folders = &own.emplace();
  Start start = FindStart(board_path, environment);
  std::vector<std::string_view> parts = SplitParts(start.rest);
  if (start.on_drive) parts = ResolvedOnDrive(parts);
  std::string host = std::move(start.base);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part == "." || part == "..") {
      host = JoinHostPath(host, part);
      continue;
    }
    std::string exact = JoinHostPath(host, part);
    struct stat info;
    if (lstat(exact.c_str(), &info) == 0) {
      host = std::move(exact);
      continue;
    }
    const int error = errno;
    if (error == ENOTDIR) ThrowFailure(FailureNumber::kPathNotFound, error, "cannot open " + exact);
    if (error != ENOENT) ThrowErrno(error, "cannot open " + exact);
    const std::optional<std::string> variant = folders->FindCaseVariant(host, part);
    if (!variant) {
      const bool last = i + 1 == parts.size();
      ThrowFailure(last ? FailureNumber::kFileNotFound : FailureNumber::kPathNotFound, error,
                   "cannot open " + exact);
    }
    host = JoinHostPath(host, *variant);
  }
  return host.empty() ? "." : host;
}

}  // namespace kestrane
