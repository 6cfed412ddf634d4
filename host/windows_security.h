#pragma once

#include <windows.h>

namespace kestrane {

/// Gives the new file `replacement` what the security of the list `list` says: its access list,
/// inherited from the folder or set on the list itself, and a check of its owner. Returns false
/// when the new file cannot be made to match (it would belong to someone else than the list, or
/// refuses the list's access list), so that the list must be rewritten in place to stay as it
/// is; true when it matches, or when the file system keeps no security (FAT).
bool GiveListSecurity(HANDLE list, HANDLE replacement);

}  // namespace kestrane
