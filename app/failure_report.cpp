#include "app/failure_report.h"

#include <string>

#include "app/board_paths.h"
#include "app/palette.h"

namespace kestrane {

namespace {

void ReportListFailure(Console& console, RunNotes& notes, std::string_view directory,
                       std::string_view what) {
  const std::string start = "Cant open " + DisplayDirectory(directory);
  const std::string end = std::string(DisplayListName(directory)) + std::string(what);
  // Two prints, as the line-fit rule takes them: a long path may put the end on a row of its own.
  console.Print(start);
  console.PrintLine(end);
  notes.Line(start + end);
}

}  // namespace

AfterFailure ReportFailure(Console& console, RunNotes& notes, Stage stage, FailureNumber number,
                           std::string_view directory) {
  NoNotes no_notes;
  console.SetColour(colour::kLightRed);
  console.PrintLine();
  switch (stage) {
    case Stage::kControlFile: {
      constexpr std::string_view kText =
          "Make sure you run this where GRENDLIS.CTL is in the current path";
      console.PrintLine(kText);
      notes.Line(kText);
      break;
    }
    case Stage::kReadingList:
      // An empty list has nothing to sort and counts for nothing: a quiet run says nothing.
      ReportListFailure(console, number == FailureNumber::kInputPastEndOfFile ? no_notes : notes,
                        directory, " to read");
      // The colour stays light red until the next progress row sets its own.
      return AfterFailure::kResumeWalk;
    case Stage::kWritingList:
      ReportListFailure(console, notes, directory, " to write");
      break;
    case Stage::kBanner: {
      const std::string error = "Undefinable Error #" + std::to_string(static_cast<int>(number));
      constexpr std::string_view kAdvice = "Refer to Documentation";
      console.PrintLine();
      console.PrintLine(error);
      console.PrintLine(kAdvice);
      // One line for the one failure, as a quiet run prints every failure.
      notes.Line(error + " " + std::string(kAdvice));
      break;
    }
  }
  console.SetColour(colour::kBrightWhite);
  return AfterFailure::kEndRun;
}

}  // namespace kestrane
