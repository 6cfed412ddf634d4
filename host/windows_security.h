#pragma once

#include <windows.h>

namespace kestrane {

/// Gives the new file `replacement` the security of the list `list`: its owner and group (where
/// the process may set them) and its access list, inherited from the folder or set on the list
/// itself. Returns true when the new file then reports the same owner, group and access list
/// as the list, or when the file system keeps no security (FAT); false otherwise, so that the
/// list must be rewritten in place to stay as it is. Judged by what the new file reports, never
/// by whether a call succeeded.
bool GiveListSecurity(HANDLE list, HANDLE replacement);

}  // namespace kestrane
