#include "console/poll_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using std::chrono::milliseconds;

// One step of a keyboard's life: a poll at a clock reading, or the start of a pass.
struct Step {
  enum { kPoll, kStartPass } what;
  milliseconds at{};
  bool looks = false;  // for a poll: whether it is to look
};

Step PollAt(int ms, bool looks) { return {Step::kPoll, milliseconds(ms), looks}; }
Step StartPass() { return {Step::kStartPass}; }

struct Case {
  std::string name;
  std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PollThrottleTest : public testing::TestWithParam<Case> {};

TEST_P(PollThrottleTest, LooksOncePerIntervalAndAtOnceAfterAPassStarts) {
  PollThrottle throttle(milliseconds(10));
  int step = 0;
  for (const Step& s : GetParam().steps) {
    ++step;
    if (s.what == Step::kStartPass) {
      throttle.LookNow();
      continue;
    }
    EXPECT_EQ(throttle.TimeToLook(s.at), s.looks) << "step " << step << ", a poll at "
                                                  << s.at.count() << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PollThrottleTest,
    testing::Values(
        // Whatever the clock reads at first, even its zero.
        Case{"FirstPollLooks", {PollAt(0, true), PollAt(0, false)}},
        Case{"FirstPollLooksLateOnTheClock", {PollAt(123'456, true), PollAt(123'457, false)}},
        // The interval runs from the last look, not from polls that did not look.
        Case{"NextLookAfterTheWholeInterval",
             {PollAt(100, true), PollAt(105, false), PollAt(109, false), PollAt(110, true),
              PollAt(115, false), PollAt(120, true)}},
        Case{"ALatePollLooksAndRestartsTheInterval",
             {PollAt(100, true), PollAt(157, true), PollAt(166, false), PollAt(167, true)}},
        // A pass that starts makes its first poll look, once.
        Case{"StartPassLooksAtOnce",
             {PollAt(100, true), StartPass(), PollAt(101, true), PollAt(102, false),
              PollAt(111, true)}},
        Case{"StartPassBeforeTheFirstPoll", {StartPass(), PollAt(5, true), PollAt(6, false)}},
        Case{"TwoStartsLookOnce",
             {PollAt(0, true), StartPass(), StartPass(), PollAt(1, true), PollAt(2, false)}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrane
