#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

class FolderIndex;

/// Looks up an environment variable by name; gives nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

/// The process's own environment variable `name`, or nothing when it is not set.
std::optional<std::string> ProcessEnvironment(const std::string& name);

/// Turns a board path into the host path of what it names, by the board's rules: "\" and "/"
/// both separate parts; a leading "X:" names drive X, whose root is the host directory in the
/// variable KESTRANE_DRIVE_X (looked up through `environment`), and on a drive "." and ".." are
/// resolved on the text first, ".." never above the drive's root; a path beginning with a
/// separator is absolute, any other relative to the current directory (both leave "." and ".."
/// to the host); names match their directory's
/// entries ignoring the case of A-Z, an exact spelling first. Returns the host path with "/"
/// between parts and each name spelled as it is on disk. Throws Failure 64 for a wildcard, 68
/// for a drive without a root, 53 when the last part is missing and 76 when a directory part is
/// missing or not a directory.
/// Case variants are looked up in `folders` when given, so a folder is listed once per run;
/// without it each lookup lists its folder.
std::string ResolveBoardPath(std::string_view board_path, const EnvironmentLookup& environment,
                             FolderIndex* folders = nullptr);

/// The directory part of a host path, "" for a bare name (the current directory).
std::string_view DirectoryOf(std::string_view host_path);

/// The last part of a host path.
std::string_view NameOf(std::string_view host_path);

/// `name` appended to the host directory `directory` ("" is the current directory).
std::string JoinHostPath(std::string_view directory, std::string_view name);

}  // namespace kestrane
