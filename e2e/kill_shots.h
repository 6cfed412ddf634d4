#pragma once

// Shots at runs of the program: when a run is ended from outside while it writes its lists,
// and the loop that fires them one run each.

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace kestrane::e2e {

/// The end no code of the program outlives: SIGKILL, or TerminateProcess on Windows (0).
#ifdef _WIN32
inline constexpr int kForcedEnd = 0;
#else
inline constexpr int kForcedEnd = SIGKILL;
#endif

/// When to end a run: `delay` after its start (list -1), or after the write of list `list` was
/// first seen; and how.
struct Shot {
  int list = -1;                                ///< the list whose write starts the delay
  std::chrono::steady_clock::duration delay{};  ///< the time from that moment to the end
  int signal = kForcedEnd;                      ///< the signal sent (POSIX), or kForcedEnd
};

/// The shot in words, for a trace.
std::string Describe(const Shot& shot);

/// Moments spread evenly over a stretch of time: the middles of `count` equal parts.
std::vector<std::chrono::steady_clock::duration> Spread(std::chrono::steady_clock::duration span,
                                                        int count);

/// Shots spread over a whole run that took `run` (`over_run` of them) and over the write of each
/// of `lists` lists (`per_list` each), from the moment it is first seen to a little past the
/// longest write, `longest_write`, to take in the rename and the flush of its folder.
std::vector<Shot> ShotsAcrossTheWrite(std::chrono::steady_clock::duration run,
                                      std::chrono::steady_clock::duration longest_write, int lists,
                                      int over_run, int per_list);

/// Fires shots at runs, one run each through `fire`, under a trace naming the shot: first the
/// `planned` ones, then, while `wants_more` says so, at most `most_extra` made by `extra`
/// (given 0, 1, ...), since on a busy machine a planned shot may come after the run's end.
/// Stops after a fatal failure.
void FireShots(const std::vector<Shot>& planned, const std::function<bool()>& wants_more,
               int most_extra, const std::function<Shot(int)>& extra,
               const std::function<void(const Shot&)>& fire);

}  // namespace kestrane::e2e
