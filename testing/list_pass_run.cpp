/*
 * Runs one pass with a console, keyboard and notes of its own and turns the outcome into a
 * PassEnding; exceptions other than Failure pass through to the caller.
 */
#include "testing/list_pass_run.h"

#include "app/run_notes.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/recording_backend.h"

namespace kestrane::testing {

PassEnding PassOver(MemoryFileSystem& files, const SortSettings& sort, bool check) {
  RecordingBackend backend;
  NoKeyboard keyboard;
  Console console(backend, keyboard);
  NoNotes notes;
  PassEnding ending;
  try {
    // Handing over ending.stage itself keeps the stage reached even when a throw leaves the result
    // unset.
    ending.result = RunListPass("AREA", {sort, check}, console, files, ending.stage, notes);
  } catch (const Failure& failure) {
    ending.failure = failure.number();
  }
  return ending;
}

}  // namespace kestrane::testing
