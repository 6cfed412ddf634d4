#pragma once

#include <windows.h>

#include <string_view>

#include "host/failure.h"

namespace kestrane {

/// The failure number the operator is shown for the Windows error code `error` (GetLastError).
FailureNumber FailureForWindowsError(DWORD error);

/// Throws the Failure that `error` stands for, its text `context` followed by the error code.
[[noreturn]] void ThrowWindowsError(DWORD error, std::string_view context);

/// Throws the Failure that GetLastError() stands for, as ThrowWindowsError does.
[[noreturn]] void ThrowLastError(std::string_view context);

/// Throws Failure `number`, its text `context` followed by the Windows error code `error`.
[[noreturn]] void ThrowWindowsFailure(FailureNumber number, DWORD error, std::string_view context);

}  // namespace kestrane
