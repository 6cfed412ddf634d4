/*
 * Builds entries of different kinds under one leftover name and checks a sweep against each on a
 * scratch board of its own. The folder is listed after planting and again after the sweep, so the
 * comparison catches a wrongly removed neighbour as well as a wrong decision about the entry
 * itself.
 */
#include "testing/posix_planted_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

namespace kestrane::testing {
namespace {

constexpr uid_t kOtherUser = 12345;
constexpr gid_t kOtherGroup = 23456;

}  // namespace

void PlantFile(const std::string& path) { WriteFile(path, "half a file"); }

std::vector<PlantedEntry> EntriesUnderALeftoversName(const std::string& leftover_name) {
  return {
      {"a file whose run is over", leftover_name, PlantFile, true},
      {"a pipe", leftover_name,
       [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, false},
      {"a symbolic link", leftover_name,
       [](const std::string& path) {
         // The target lies in the same folder, so a sweep that removed it through the link would
         // change the listing too.
         PlantFile(path + "-target");
         ASSERT_EQ(symlink((path + "-target").c_str(), path.c_str()), 0);
       },
       false},
      {"a file with a second hard link", leftover_name,
       [](const std::string& path) {
         PlantFile(path + "-other");
         ASSERT_EQ(link((path + "-other").c_str(), path.c_str()), 0);
       },
       false},
      {"a folder", leftover_name,
       [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, false},
      {"another user's file", leftover_name,
       [](const std::string& path) {
         PlantFile(path);
         ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherGroup), 0);
       },
       false, true},
  };
}

void ExpectSweepRemovesOnlyLeftovers(
    const std::vector<PlantedEntry>& cases,
    const std::function<std::string(const ScratchBoard& board)>& prepare,
    const std::function<void(const ScratchBoard& board)>& sweep) {
  for (const PlantedEntry& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_superuser && geteuid() != 0) {
      // Prints and goes on to the next case, because GTEST_SKIP would return from this function
      // and drop the cases that remain.
      std::cout << "[ skipped  ] " << c.what << ": giving a file away needs the superuser\n";
      continue;
    }
    const ScratchBoard board;
    const std::string folder = prepare(board);
    // A fatal assertion returns only from the function it stands in, so a failure inside the
    // callback has to be asked for here.
    if (::testing::Test::HasFatalFailure()) return;
    c.make(folder + "/" + c.name);
    if (::testing::Test::HasFatalFailure()) return;
    const std::vector<std::string> before = NamesIn(folder);
    sweep(board);
    std::vector<std::string> expected = before;
    if (c.removed) std::erase(expected, c.name);
    EXPECT_EQ(NamesIn(folder), expected);
  }
}

}  // namespace kestrane::testing
