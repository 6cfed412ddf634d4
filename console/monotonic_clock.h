#pragma once

#include <cstdint>
#include <functional>

namespace kestrane {

/// Milliseconds on a clock that only goes forward, as a function so that tests can set time.
using MillisecondClock = std::function<std::int64_t()>;

/// Milliseconds since an arbitrary start, read without a system call where the host allows it
/// (a coarse clock, a few milliseconds fine): cheap enough to read once per list line.
std::int64_t CoarseMonotonicMilliseconds();

}  // namespace kestrane
