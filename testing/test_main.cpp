// The main of every test program: GoogleTest's, with the user's state folder, where journals go
// that cannot sit beside their lists, moved to a scratch folder of the test program's own for
// its whole run. No test, and no run of the program a test starts, then writes under the real
// home folder; a test that looks into the state folder still gives a run one of its own.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <stdlib.h>

#include <iostream>

#include "testing/scratch_board.h"
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifndef _WIN32
  const kestrane::testing::ScratchBoard state_home;
  if (setenv("XDG_STATE_HOME", state_home.path().c_str(), 1) != 0) {
    std::cerr << "cannot set XDG_STATE_HOME\n";
    return 1;
  }
#endif
  return RUN_ALL_TESTS();
}
