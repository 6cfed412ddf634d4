#pragma once

#include <windows.h>

#include <cstdint>

namespace kestrane {

/// Milliseconds from the system's tick count (10 to 16 ms fine), read from memory the system
/// shares with every process, without a call into the kernel.
inline std::int64_t TickMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

}  // namespace kestrane
