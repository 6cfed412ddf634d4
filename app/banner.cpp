/*
 * Writes fixed text straight to the console in one set order, with a timed wait between the
 * credits and the help.
 */
#include "app/banner.h"

#include "app/palette.h"

namespace kestrane {

namespace {

// Two seconds of the 18.2-per-second clock.
constexpr int kPauseTicks = 36;

}  // namespace

void ShowBanner(Console& console) {
  console.PrintLine();
  console.SetColour(colour::kLightRed);
  // Print leaves the row open, so the red name and the white description share one row.
  console.Print("Kestrane v1.00\xE1");
  console.SetColour(colour::kBrightWhite);
  console.PrintLine(" - sorts the file lists of a bulletin board");
  console.SetColour(colour::kLightGreen);
  console.PrintLine("Written for sysops, by the Kestrane developers");
  // 36 / 18.2 is about 1.98 seconds.
  console.Pause(kPauseTicks);
  console.PrintLine("Moravend Alphabetical Files.BBS Sorter");
  console.PrintLine("Command Line: 0 ascends and 1 descends");
  console.PrintLine();
  console.SetColour(colour::kBrightWhite);
  console.PrintLine("Press Enter to stop current listing");
  console.PrintLine("Press Escape to abort total listing");
  console.PrintLine("This program doesn't write Ctrl-Z's");
  console.PrintLine();
}

}  // namespace kestrane
