#include "host/posix_folder_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/posix_path.h"
#include "testing/failure_number.h"
#include "testing/posix_stat.h"
#include "testing/scratch_board.h"

namespace kestrane {
namespace {

using testing::FailureNumberOf;
using testing::ScratchBoard;
using testing::StatOf;
using testing::WriteFile;

/// A wall clock that counts its readings: the index reads it once per listing.
struct CountingClock {
  int readings = 0;
  FolderIndex::Clock clock() {
    return [this] {
      ++readings;
      return FolderIndex::RealTime();
    };
  }
};

/// Sets the modification time of the folder at `path` to `seconds` after the epoch.
void SetModified(const std::string& path, std::time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

timespec ModifiedOf(const std::string& path) { return StatOf(path).st_mtim; }

void SetModified(const std::string& path, const timespec& modified) {
  const timespec times[2] = {modified, modified};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(FolderIndexTest, TheFirstCaseVariantInByteOrderWins) {
  ScratchBoard board;
  for (const char* name : {"files.bbs", "Files.bbs", "FILES.bbs", "other"}) {
    WriteFile((board / name), "x");
  }
  FolderIndex index;
  EXPECT_EQ(index.FindCaseVariant(board.path(), "FILES.BBS"), "FILES.bbs");
  EXPECT_EQ(index.FindCaseVariant(board.path(), "files.BBS"), "FILES.bbs");
  EXPECT_EQ(index.FindCaseVariant(board.path(), "OTHER"), "other");
  EXPECT_EQ(index.FindCaseVariant(board.path(), "missing"), std::nullopt);
  // Only A-Z and a-z fold: an accented letter or a digit is itself.
  WriteFile((board / "caf\xC3\xA9"), "x");
  EXPECT_EQ(index.FindCaseVariant(board.path(), "CAF\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(index.FindCaseVariant(board.path(), "CAF\xC3\x89"), std::nullopt);
}

TEST(FolderIndexTest, AFolderIsListedOnceWhileNothingChanges) {
  ScratchBoard board;
  for (int area = 0; area < 50; ++area) {
    ASSERT_EQ(mkdir((board / ("area" + std::to_string(area))).c_str(), 0755), 0);
  }
  // Changed long ago: a miss is final.
  SetModified(board.path(), 1'000'000'000);
  CountingClock clock;
  FolderIndex index(clock.clock());
  for (int area = 0; area < 50; ++area) {
    EXPECT_EQ(index.FindCaseVariant(board.path(), "AREA" + std::to_string(area)),
              "area" + std::to_string(area));
    EXPECT_EQ(index.FindCaseVariant(board.path(), "MISSING" + std::to_string(area)),
              std::nullopt);
  }
  EXPECT_EQ(clock.readings, 1);
}

TEST(FolderIndexTest, WhatIsCreatedOrRenamedDuringTheRunIsFound) {
  ScratchBoard board;
  ASSERT_EQ(mkdir((board / "Area").c_str(), 0755), 0);
  SetModified(board.path(), 1'000'000'000);
  FolderIndex index;
  EXPECT_EQ(index.FindCaseVariant(board.path(), "AREA"), "Area");
  EXPECT_EQ(index.FindCaseVariant(board.path(), "NEW"), std::nullopt);

  // Renamed, created: the folder's time moves (set here, so that each change shows even where
  // the file system's clock is coarse).
  ASSERT_EQ(std::rename((board / "Area").c_str(), (board / "area").c_str()), 0);
  SetModified(board.path(), 1'000'000'010);
  EXPECT_EQ(index.FindCaseVariant(board.path(), "AREA"), "area");
  WriteFile((board / "new"), "x");
  SetModified(board.path(), 1'000'000'020);
  EXPECT_EQ(index.FindCaseVariant(board.path(), "NEW"), "new");
  // A variant first in byte order, made later, wins over the one found before.
  WriteFile((board / "NEw"), "x");
  SetModified(board.path(), 1'000'000'030);
  EXPECT_EQ(index.FindCaseVariant(board.path(), "new"), "NEw");
}

TEST(FolderIndexTest, ACreationWithinTheTimeGranularityIsFound) {
  // On a file system with coarse times a creation may leave the folder's time as it was: an
  // index made within two seconds of the folder's last change is not trusted.
  ScratchBoard board;
  WriteFile((board / "first"), "x");
  const timespec before = ModifiedOf(board.path());
  FolderIndex index;
  EXPECT_EQ(index.FindCaseVariant(board.path(), "FIRST"), "first");
  EXPECT_EQ(index.FindCaseVariant(board.path(), "SECOND"), std::nullopt);
  WriteFile((board / "second"), "x");
  SetModified(board.path(), before);
  EXPECT_EQ(index.FindCaseVariant(board.path(), "SECOND"), "second");
  // And a variant first in byte order still wins over one the index has found.
  WriteFile((board / "FIRst"), "x");
  SetModified(board.path(), before);
  EXPECT_EQ(index.FindCaseVariant(board.path(), "first"), "FIRst");
}

TEST(FolderIndexTest, AFolderReplacedByAnotherIsListedAgain) {
  ScratchBoard board;
  ASSERT_EQ(mkdir((board / "area").c_str(), 0755), 0);
  WriteFile((board / "area/files.bbs"), "x");
  SetModified((board / "area"), 1'000'000'000);
  FolderIndex index;
  EXPECT_EQ(index.FindCaseVariant((board / "area"), "FILES.BBS"), "files.bbs");
  // Another folder in its place, with the same time: a new identity.
  ASSERT_EQ(std::rename((board / "area").c_str(), (board / "old").c_str()), 0);
  ASSERT_EQ(mkdir((board / "area").c_str(), 0755), 0);
  WriteFile((board / "area/Files.Bbs"), "x");
  SetModified((board / "area"), 1'000'000'000);
  EXPECT_EQ(index.FindCaseVariant((board / "area"), "FILES.BBS"), "Files.Bbs");
}

TEST(FolderIndexTest, AFolderThatCannotBeSearchedIsFailure76) {
  ScratchBoard board;
  WriteFile((board / "file"), "x");
  FolderIndex index;
  EXPECT_EQ(FailureNumberOf([&] { index.FindCaseVariant((board / "missing"), "X"); }), 76);
  EXPECT_EQ(FailureNumberOf([&] { index.FindCaseVariant((board / "file"), "X"); }), 76);
}

TEST(FolderIndexTest, BoardPathsResolveThroughTheRunsIndex) {
  ScratchBoard board;
  ASSERT_EQ(mkdir((board / "area1").c_str(), 0755), 0);
  WriteFile((board / "area1/files.bbs"), "x");
  SetModified(board.path(), 1'000'000'000);
  SetModified(board / "area1", 1'000'000'000);
  CountingClock clock;
  FolderIndex index(clock.clock());
  const auto no_drives = [](const std::string&) { return std::optional<std::string>(); };
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ResolveBoardPath(board.path().string() + "/AREA1/FILES.BBS", no_drives, &index),
              (board / "area1/files.bbs"));
  }
  // The board folder once and area1 once.
  EXPECT_EQ(clock.readings, 2);
}

}  // namespace
}  // namespace kestrane
