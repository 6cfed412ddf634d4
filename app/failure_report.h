#pragma once

#include <string_view>

#include "app/run_notes.h"
#include "app/stage.h"
#include "console/console.h"
#include "host/failure.h"

namespace kestrane {

/// What the run does after a failure has been reported.
enum class AfterFailure {
  kResumeWalk,  // a list could not be read: go on with the next control line
  kEndRun,      // anything else: the run ends
};

/// Reports a failure in the words of the stage it happened in (`directory` is the one the run
/// last took from the control file), on the screen and as a note, and says whether the walk
/// goes on.
AfterFailure ReportFailure(Console& console, RunNotes& notes, Stage stage, FailureNumber number,
                           std::string_view directory);

}  // namespace kestrane
