#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

/// The name of a new file made beside the list named `list_name`: "." and the list's name,
/// ".kestrane-" and the six characters of `tag` (letters and digits).
std::string NewFileName(std::string_view list_name, std::string_view tag);

/// True when `entry` is a name NewFileName gives for the list named `list_name`, whatever its
/// tag: a new file of this program, or one left by a run that ended before it was renamed.
bool IsNewFileName(std::string_view entry, std::string_view list_name);

/// True when `entry` is `stem`, ".kestrane-" and a tag of six letters and digits: the pattern
/// of every file this program writes under a temporary name.
bool IsTemporaryName(std::string_view entry, std::string_view stem);

/// Removes the entry `name` of the open folder `folder` when it is proven a file left by a run
/// that is over: a regular file with no other link, belonging to the running user or to
/// `list_owner`, opened without blocking or following a link, locked without waiting (its
/// writer would hold it locked), and still the file under that name. Leaves anything else
/// alone; never waits and never fails.
void RemoveIfLeftover(int folder, const std::string& name, std::optional<uid_t> list_owner);

/// Removes each entry of the open folder `folder` whose name `is_leftover_name` accepts and
/// that RemoveIfLeftover proves a file left by a run that is over. Never waits and never fails.
void SweepFolder(int folder, const std::function<bool(std::string_view)>& is_leftover_name,
                 std::optional<uid_t> list_owner);

/// Removes each new file (IsNewFileName) left beside the list at `list_path` by a run that is
/// over: only a regular file with no other link, belonging to the running user or to the list's
/// owner, that could be opened without blocking or following a link, locked without waiting
/// (a writer holds its new file locked), and found still to be the file under that name. Never
/// waits and never fails: whatever cannot be shown to be a leftover is left alone.
void SweepLeftoversBeside(const std::string& list_path);

}  // namespace kestrane
