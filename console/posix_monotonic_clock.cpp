#include <time.h>

#include "console/monotonic_clock.h"

namespace kestrane {

std::int64_t CoarseMonotonicMilliseconds() {
#ifdef CLOCK_MONOTONIC_COARSE
  // Linux reads this one from memory the kernel shares, at the resolution of its tick.
  constexpr clockid_t kClock = CLOCK_MONOTONIC_COARSE;
#else
  constexpr clockid_t kClock = CLOCK_MONOTONIC;
#endif
  timespec now{};
  clock_gettime(kClock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace kestrane
