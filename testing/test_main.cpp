// The main of every test program: GoogleTest's, with the user's state folder, where journals go
// that cannot sit beside their lists, moved to a scratch folder of the test program's own for
// its whole run (XDG_STATE_HOME on POSIX, LOCALAPPDATA on Windows). No test, and no run of the
// program a test starts, then writes under the real home folder or local application data; a
// test that looks into the state folder still gives a run one of its own.

#include <gtest/gtest.h>

#include <iostream>

#include "testing/scratch_board.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace {

// Points the state folder's base at `folder` for this process and the runs it starts.
bool MoveStateFolderTo(const std::filesystem::path& folder) {
#ifdef _WIN32
  return SetEnvironmentVariableW(L"LOCALAPPDATA", folder.c_str()) != 0;
#else
  return setenv("XDG_STATE_HOME", folder.c_str(), 1) == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const kestrane::testing::ScratchBoard state_home;
  if (!MoveStateFolderTo(state_home.path())) {
    std::cerr << "cannot move the state folder to a scratch folder\n";
    return 1;
  }
  return RUN_ALL_TESTS();
}
