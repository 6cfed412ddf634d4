/*
 * Plans the moments at which runs are ended and fires one run for each. Spread places delays
 * evenly, ShotsAcrossTheWrite turns them into shots, and FireShots works through that plan before
 * asking for extras.
 */
#include "e2e/kill_shots.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>

namespace kestrane::e2e {

std::string Describe(const Shot& shot) {
  std::ostringstream text;
  if (shot.signal == kForcedEnd) {
    text << "ended ";
  } else {
    text << "signal " << shot.signal << " ";
  }
  text << std::chrono::duration_cast<std::chrono::microseconds>(shot.delay).count()
       << " us after ";
  if (shot.list < 0) {
    text << "the start";
  } else {
    text << "the write of list " << shot.list << " was seen";
  }
  return text.str();
}

std::vector<std::chrono::steady_clock::duration> Spread(std::chrono::steady_clock::duration span,
                                                        int count) {
  std::vector<std::chrono::steady_clock::duration> moments;
  // Multiplying before dividing rounds each moment just once: a span of 100 ticks in 2 parts gives
  // 25 and 75.
  for (int k = 0; k < count; ++k) moments.push_back(span * (2 * k + 1) / (2 * count));
  return moments;
}

std::vector<Shot> ShotsAcrossTheWrite(std::chrono::steady_clock::duration run,
                                      std::chrono::steady_clock::duration longest_write, int lists,
                                      int over_run, int per_list) {
  std::vector<Shot> shots;
  for (const auto delay : Spread(run, over_run)) shots.push_back({-1, delay});
  for (int list = 0; list < lists; ++list) {
    // A longest write of 10 ms is stretched to 12 ms, so five shots fall at 1.2, 3.6, 6, 8.4 and
    // 10.8 ms, the last one past it.
    for (const auto delay : Spread(longest_write * 6 / 5, per_list)) shots.push_back({list, delay});
  }
  return shots;
}

void FireShots(const std::vector<Shot>& planned, const std::function<bool()>& wants_more,
               int most_extra, const std::function<Shot(int)>& extra,
               const std::function<void(const Shot&)>& fire) {
  for (std::size_t n = 0;; ++n) {
    // Negative while planned shots remain, hence the signed casts; afterwards it is the index
    // given to `extra`.
    const int k = static_cast<int>(n) - static_cast<int>(planned.size());
    if (k >= 0 && (k >= most_extra || !wants_more())) return;
    const Shot shot = k < 0 ? planned[n] : extra(k);
    SCOPED_TRACE(Describe(shot));
    fire(shot);
    // A fatal assertion inside `fire` returns only from the function it is in, so the loop has to
    // check for it.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace kestrane::e2e
