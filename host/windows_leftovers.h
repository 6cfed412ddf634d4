#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace kestrane {

/// The path of a new file beside the list at `list_path`: the list's path, ".kestrane-", the
/// writer's process number and `attempt`, and ".tmp".
std::wstring NewFilePath(std::wstring_view list_path, unsigned long process, unsigned attempt);

/// True when `entry` is a name NewFilePath gives for the list named `list_name` (its case as
/// the folder spells it, compared without regard to case).
bool IsNewFileName(std::wstring_view entry, std::wstring_view list_name);

/// Removes each entry of the folder `folder` (its path, ending in a separator) that the
/// wildcard `pattern` finds, whose name `is_leftover_name` accepts and that is proven left by a
/// run that is over: only a file, not a folder or a link, with no other name, belonging to the
/// running user or `other_owner` (or on a file system without owners), that can be opened with
/// no sharing at all (its writer holds it open without delete sharing from the moment it is
/// made). Never waits and never fails.
void SweepFolder(const std::wstring& folder, std::wstring_view pattern,
                 const std::function<bool(std::wstring_view)>& is_leftover_name, PSID other_owner);

/// Removes each new file that NewFilePath gives for `path` (a list's, or a journal's while it is
/// written) left by a run that is over, as SweepFolder proves it. Never waits and never fails.
void SweepNewFilesOf(const std::wstring& path, PSID other_owner);

/// True when a new file beside the list at `list_path` is held open by its writer, or cannot be
/// opened for reading at all: another run may be replacing the list. Never waits.
bool NewFileInUse(const std::wstring& list_path);

/// Removes each new file (IsNewFileName) left beside the list at `list_path` by a run that is
/// over: only a file, not a folder or a link, with no other name, belonging to the running user
/// or the list's owner (or on a file system without owners), that can be opened with no sharing
/// at all (a writer at work holds its new file open without delete sharing). Never waits and
/// never fails: whatever cannot be shown to be a leftover is left alone.
void SweepLeftoversBeside(const std::wstring& list_path);

}  // namespace kestrane
