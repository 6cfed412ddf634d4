#pragma once

#include <string_view>

#include "host/failure.h"

namespace kestrane {

/// The failure number the operator is shown for the POSIX error number `error` (errno).
FailureNumber FailureForErrno(int error);

/// Throws the Failure that `error` (errno) stands for, its text `context` followed by the
/// system's own words for the error.
[[noreturn]] void ThrowErrno(int error, std::string_view context);

/// Throws Failure `number`, its text `context` followed by the system's own words for `error`.
[[noreturn]] void ThrowFailure(FailureNumber number, int error, std::string_view context);

}  // namespace kestrane
