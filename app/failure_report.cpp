#include "app/failure_report.h"

#include <string>

#include "app/board_paths.h"
#include "app/palette.h"

namespace kestrane {

namespace {

void ReportListFailure(Console& console, std::string_view directory, std::string_view what) {
  console.Print("Cant open " + DisplayDirectory(directory));
  console.PrintLine(std::string(DisplayListName(directory)) + std::string(what));
}

}  // namespace

AfterFailure ReportFailure(Console& console, Stage stage, FailureNumber number,
                           std::string_view directory) {
  console.SetColour(colour::kLightRed);
  console.PrintLine();
  switch (stage) {
    case Stage::kControlFile:
      console.PrintLine("Make sure you run this where GRENDLIS.CTL is in the current path");
      break;
    case Stage::kReadingList:
      ReportListFailure(console, directory, " to read");
      // The colour stays light red until the next progress row sets its own.
      return AfterFailure::kResumeWalk;
    case Stage::kWritingList:
      ReportListFailure(console, directory, " to write");
      break;
    case Stage::kBanner:
      console.PrintLine();
      console.PrintLine("Undefinable Error #" + std::to_string(static_cast<int>(number)));
      console.PrintLine("Refer to Documentation");
      break;
  }
  console.SetColour(colour::kBrightWhite);
  return AfterFailure::kEndRun;
}

}  // namespace kestrane
