/*
 * Runs PosixFileSystem against real files in a scratch folder: first reads, then replaces that
 * should succeed by rename or in place, then replaces that must fail and leave the list as it was.
 * A replace case lays the files down, reads the list to get its stamp, changes something where the
 * case asks for it, calls Replace, and then checks the bytes, the inode and the names left in the
 * folder. The inode tells the two ways apart, because a rename puts another file under the name.
 * Changes of user, limits or mounts are made in a child process, whose end value carries the
 * outcome back: 0, or the number of the Failure.
 */
#include "host/posix_file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/failure.h"
#include "host/posix_unique_fd.h"
#include "testing/failure_number.h"
#include "testing/immutable.h"
#include "testing/posix_process.h"
#include "testing/posix_stat.h"
#include "testing/scratch_board.h"

namespace kestrane {
namespace {

using namespace std::string_literals;

using testing::FailureNumberOf;
using testing::FileAttribute;
using testing::Immutable;
using testing::InChild;
using testing::NamesIn;
using testing::ReadFile;
using testing::Require;
using testing::ScratchBoard;
using testing::SetAttribute;
using testing::StatOf;
using testing::WorkingDirectory;
using testing::WriteFile;

// Owners that exist nowhere, for files that must not be the test's own.
constexpr uid_t kOtherUser = 12345;
// Differs from kOtherUser, so a replace that mixed up owner and group would not pass the checks.
constexpr gid_t kOtherGroup = 23456;
// A third id, neither root nor kOtherUser: a child that has become kOtherUser meets a list that is
// not its own and may write it only through the mode bits for others.
constexpr uid_t kListOwner = 34567;

// Answers every lookup with nothing, so drive roots set in the environment of the machine that
// runs the tests cannot change how a path resolves.
std::optional<std::string> NoDrives(const std::string&) { return std::nullopt; }

// The board path of a host path: the way a control line names it, with backslashes.
std::string BoardPath(std::string host_path) {
  // Works on the copy taken by value: "/tmp/b/AREA" becomes "\tmp\b\AREA" and the caller keeps its
  // own string.
  for (char& c : host_path) {
    if (c == '/') c = '\\';
  }
  return host_path;
}

// A followed link is reported by its real path, and the scratch folder may itself lie below a
// link, so an expected path needs the same treatment. The file must exist, or canonical throws.
std::string RealPathOf(const std::string& path) {
  return std::filesystem::canonical(path).string();
}

// Gives a file to another user and group; only the superuser can, and CI runs as one.
void GiveToOtherUser(const std::string& path, uid_t user = kOtherUser, gid_t group = kOtherGroup) {
  // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
  ASSERT_EQ(geteuid(), 0u) << "giving a file to another user needs the superuser";
  // lchown changes a link itself and not its target, which the tests of foreign links depend on.
  // On a regular file it may clear the set-id bits, so a mode that has them must be set
  // afterwards.
  ASSERT_EQ(lchown(path.c_str(), user, group), 0) << std::strerror(errno);
}

// Turns the calling child process into another user with a group of its own, and nothing else.
void BecomeOtherUser() {
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  // There is no way back either, so this belongs in a child process only.
  Require(setgroups(0, nullptr), "setgroups");
  Require(setgid(kOtherGroup), "setgid");
  Require(setuid(kOtherUser), "setuid");
}


// The views point into the strings of `lines`, which must stay alive and unchanged until the
// replace that uses them is done.
std::vector<std::string_view> Views(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

// Each test gets a fixture of its own, and with it a new scratch folder and a PosixFileSystem that
// has not yet looked into any folder.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  PosixFileSystemTest() : files_(NoDrives) {}

  // The list of the test's area directory.
  std::string ListPath() const { return root_ / "AREA/FILES.BBS"; }
  std::string AreaPath() const { return root_ / "AREA"; }

  // Goes through Read and not through PosixFileSystem::ReadList, so it takes no lock and settles
  // no journal. Tests that need the lock call files_.ReadList themselves.
  LoadedFile ReadList() { return files_.Read(BoardPath(ListPath())); }

  ScratchBoard root_;
  PosixFileSystem files_;
};

// ---- Reading ----

TEST_F(PosixFileSystemTest, ReadGivesTheBytesAsTheyAreAndTheStamp) {
  // The s suffix keeps the NUL and what follows it; made from a plain literal, the string would
  // end after "ZIP.EXE x". The bytes also mix CR LF with a bare LF and go on behind the 0x1A, so a
  // read that tidied or cut anything would show.
  const std::string bytes = "-- Utilities\r\nZIP.EXE x\0\r\nARC.EXE \xFEy\n\r\x1A after"s;
  WriteFile(ListPath(), bytes);
  // Asked for in lower case while the disk has AREA/FILES.BBS: the path is found regardless of
  // case, and host_path must give the spelling on the disk.
  LoadedFile file = files_.Read(BoardPath(root_ / "area/files.bbs"));
  EXPECT_EQ(std::string(file.contents().data(), file.size), bytes);
  EXPECT_EQ(file.host_path, ListPath());
  const struct stat info = StatOf(ListPath());
  EXPECT_EQ(file.stamp.device, static_cast<std::uint64_t>(info.st_dev));
  EXPECT_EQ(file.stamp.file, static_cast<std::uint64_t>(info.st_ino));
  EXPECT_EQ(file.stamp.size, bytes.size());
  // The stamp counts whole nanoseconds: 12 s and 5 ns give 12,000,000,005. The LL factor makes the
  // product at least 64 bits wide.
  EXPECT_EQ(file.stamp.modified_ns, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec);
}

TEST_F(PosixFileSystemTest, ReadTakesAWholeLargeFile) {
  // 3,145,745 bytes, a size that ends on no block boundary.
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes, which divides no power of two: a block of 4096 bytes put
  // in the wrong place is 80 bytes out of step (4096 = 16 * 251 + 80) and the comparison fails.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  WriteFile(ListPath(), bytes);
  LoadedFile file = ReadList();
  ASSERT_EQ(file.size, bytes.size());
  // Compared inside EXPECT_TRUE, so that a failure does not print three megabytes.
  EXPECT_TRUE(std::string_view(file.bytes.get(), file.size) == bytes);
}

#ifdef __linux__
TEST_F(PosixFileSystemTest, ReadTakesMoreThanTheFileSizeClaims) {
  // The kernel's own files claim a size of 0 and still hold text, as a list may grow while read.
  const std::string expected = ReadFile("/proc/version");
  // Without a claimed size of 0 the test would prove nothing: the read has to go on past st_size
  // until the file gives no more bytes.
  ASSERT_EQ(StatOf("/proc/version").st_size, 0);
  ASSERT_FALSE(expected.empty());
  LoadedFile file = files_.Read("\\proc\\version");
  EXPECT_EQ(std::string(file.bytes.get(), file.size), expected);
}
#endif

// The claimed size is 0 here too, but nothing follows: an empty list is a valid result with size 0
// and no failure.
TEST_F(PosixFileSystemTest, ReadOfAnEmptyFileGivesNoBytes) {
  WriteFile(ListPath(), "");
  EXPECT_EQ(ReadList().size, 0u);
}

// A plain open of a pipe for reading waits for a writer. OpenForReading opens with O_NONBLOCK,
// which returns at once, and its S_ISREG check after fstat then refuses the pipe as Failure 75.
TEST_F(PosixFileSystemTest, ReadRefusesWhatIsNotARegularFileWithoutBlocking) {
  struct Case {
    const char* what;
    std::function<std::string()> make;  // gives the board path
  };
  const std::vector<Case> cases = {
      {"directory",
       [&] {
         std::filesystem::create_directories(ListPath());
         return BoardPath(ListPath());
       }},
      {"pipe with no writer",
       [&] {
         std::filesystem::create_directories(AreaPath());
         EXPECT_EQ(mkfifo(ListPath().c_str(), 0666), 0);
         return BoardPath(ListPath());
       }},
      {"device", [] { return std::string("\\dev\\null"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left a directory or a pipe under the list's name, and mkfifo fails
    // on a name that is taken.
    std::filesystem::remove_all(AreaPath());
    const std::string board_path = c.make();
    // Should the open block after all, the alarm ends the test run instead of hanging it.
    signal(SIGALRM, SIG_DFL);
    alarm(10);
    EXPECT_EQ(FailureNumberOf([&] { files_.Read(board_path); }), 75);
    // Cancels the alarm; left pending, it would end the whole test program during some later test.
    alarm(0);
  }
}

TEST_F(PosixFileSystemTest, ReadOfAMissingFileIsFileNotFound) {
  // With the folder in place, the missing file alone decides the number.
  std::filesystem::create_directories(AreaPath());
  EXPECT_EQ(FailureNumberOf([&] { ReadList(); }), 53);
}

TEST_F(PosixFileSystemTest, ReadFollowsLinksOfTheUserToTheirTarget) {
  struct Case {
    const char* what;
    const char* link_target;
  };
  // For the second case the path goes from AREA/FILES.BBS to AREA/../REAL/hop and on to
  // AREA/../REAL/list.txt: each relative target is joined to the folder of the link that holds it,
  // and the owner is looked at anew at each link.
  const std::vector<Case> cases = {
      {"one link", "../REAL/list.txt"},
      {"a link to a link", "../REAL/hop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(AreaPath());
    std::filesystem::remove_all(root_ / "REAL");
    WriteFile(root_ / "REAL/list.txt", "B\r\nA\r\n");
    ASSERT_EQ(symlink("list.txt", (root_ / "REAL/hop").c_str()), 0);
    std::filesystem::create_directories(AreaPath());
    ASSERT_EQ(symlink(c.link_target, ListPath().c_str()), 0);
    ASSERT_EQ(StatOf(ListPath()).st_uid, geteuid());
    LoadedFile file = ReadList();
    EXPECT_EQ(std::string(file.bytes.get(), file.size), "B\r\nA\r\n");
    // The real path of the target and not the link's path: a replacement made from it goes beside
    // the target, in REAL.
    EXPECT_EQ(file.host_path, RealPathOf(root_ / "REAL/list.txt"));
  }
}

TEST_F(PosixFileSystemTest, ReadFollowsALinkOfRoot) {
  KESTRANE_SKIP_UNLESS_SUPERUSER();
  WriteFile(root_ / "REAL/list.txt", "A\r\n");
  std::filesystem::create_directories(AreaPath());
  ASSERT_EQ(symlink("../REAL/list.txt", ListPath().c_str()), 0);
  GiveToOtherUser(ListPath(), 0, 0);
  // The child is neither the owner of the scratch folder nor in its group, so it needs the search
  // bit for others to reach the list.
  ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
  // Seen from another user, so that root is not just the user running the program.
  const int ended = InChild([&] {
    // From here on geteuid() is 12345, so the link passes the owner check only because it belongs
    // to uid 0.
    BecomeOtherUser();
    LoadedFile file = PosixFileSystem(NoDrives).Read(BoardPath(ListPath()));
    // A gtest check that fails in the child is recorded in the child's memory alone. A throw
    // changes how the child ends, which the parent can see.
    if (std::string(file.bytes.get(), file.size) != "A\r\n") throw std::runtime_error("bytes");
  });
  EXPECT_EQ(ended, 0);
}

TEST_F(PosixFileSystemTest, ReadRefusesALinkOfAnotherUser) {
  KESTRANE_SKIP_UNLESS_SUPERUSER();
  struct Case {
    const char* what;
    const char* foreign_link;  // the link given to another user
  };
  // In the second case the first link belongs to the running user and is followed; the refusal has
  // to come at the second hop. A check of the first link alone would let it through.
  const std::vector<Case> cases = {
      {"the list is the foreign link", "AREA/FILES.BBS"},
      {"the list is the user's link to a foreign link", "REAL/hop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(AreaPath());
    std::filesystem::remove_all(root_ / "REAL");
    WriteFile(root_ / "REAL/list.txt", "A\r\n");
    std::filesystem::create_directories(AreaPath());
    ASSERT_EQ(symlink("list.txt", (root_ / "REAL/hop").c_str()), 0);
    ASSERT_EQ(symlink("../REAL/hop", ListPath().c_str()), 0);
    GiveToOtherUser(root_ / c.foreign_link);
    EXPECT_EQ(FailureNumberOf([&] { ReadList(); }), 75);
  }
}

// A run that reads a list for its pass holds it until its file goes: another run meets it busy
// at once, never waiting, while the board's own programs read and write it as before.
TEST_F(PosixFileSystemTest, AListReadForItsPassIsBusyForAnotherRunUntilItsFileGoes) {
  WriteFile(ListPath(), "B\r\nA\r\n");
  // Held in an optional so that the test can end the file's life, and with it the lock, at a point
  // of its choosing.
  std::optional<LoadedFile> file = files_.ReadList(BoardPath(ListPath()), [] {});
  EXPECT_EQ(std::string(file->contents().data(), file->size), "B\r\nA\r\n");

  // A second object in the same process will do for another run: flock belongs to each separate
  // open of a file, so the second open meets the lock of the first as another process would.
  PosixFileSystem other_run(NoDrives);
  std::string why;
  try {
    other_run.ReadList(BoardPath(ListPath()), [] {});
    ADD_FAILURE() << "another run read a list a run holds";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), FailureNumber::kPermissionDenied);
    why = failure.what();
  }
  EXPECT_NE(why.find("busy"), std::string::npos) << why;
  {
    // flock is advisory and stops only those who ask for it, so this plain open and append go
    // through. The append takes the list from 6 bytes to 9.
    const UniqueFd board(open(ListPath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(board.valid()) << std::strerror(errno);
    EXPECT_EQ(write(board.get(), "C\r\n", 3), 3);
  }
  EXPECT_EQ(ReadFile(ListPath()), "B\r\nA\r\nC\r\n") << "the board's upload was written";

  // Destroys the last holder of the open descriptor, which closes it and releases the lock. This
  // must come before the next ReadList, which would otherwise report the list as busy again.
  file.reset();
  LoadedFile after = other_run.ReadList(BoardPath(ListPath()), [] {});
  EXPECT_EQ(std::string(after.contents().data(), after.size), "B\r\nA\r\nC\r\n");
}

// ---- Replacing: contents, and which way ----

// How a list comes to be replaced.
enum class Way {
  kRenameByAbsolutePath,
  kRenameByRelativePath,
  kInPlaceForAHardLink,
  kInPlaceForADirectoryWithoutNewFiles,
  kInPlaceForAnAppendOnlyDirectory,
};

const char* WayName(Way way) {
  // Without a default label, compilers that check enum switches can warn when a new Way has no
  // name here.
  switch (way) {
    case Way::kRenameByAbsolutePath:
      return "rename, absolute path";
    case Way::kRenameByRelativePath:
      return "rename, relative path";
    case Way::kInPlaceForAHardLink:
      return "in place, the list has a second hard link";
    case Way::kInPlaceForADirectoryWithoutNewFiles:
      return "in place, the directory is immutable";
    case Way::kInPlaceForAnAppendOnlyDirectory:
      return "in place, the directory is append-only (a new file could be made, never removed)";
  }
  return "?";
}

// Decides whether the checks ask for the old inode or a new one. A new in-place Way must be added
// here too, or its correct rewrite would be reported as an error.
bool IsInPlace(Way way) {
  return way == Way::kInPlaceForAHardLink || way == Way::kInPlaceForADirectoryWithoutNewFiles ||
         way == Way::kInPlaceForAnAppendOnlyDirectory;
}

// The strings in `lines` carry no line ends: Replace adds `line_end` after each and then writes
// `tail` untouched, so `expected` has to spell out both. Lines "a" and "b" with LF and a tail T
// give "a\nb\n" followed by T.
struct ContentsCase {
  const char* what;
  std::string old_bytes;
  std::vector<std::string> lines;
  LineEnd line_end;
  std::string expected;
  // Last and with a default, so that a case without a tail can leave it out.
  std::string tail = {};
};

TEST_F(PosixFileSystemTest, ReplaceWritesTheLinesEveryWay) {
  KESTRANE_SKIP_UNLESS_SUPERUSER();
  const std::string long_line(70000, 'x');
  // Sizes matter for the rewrite in place. "Shorter than before" goes from 38 bytes to 11, so the
  // 27 left over must be cut off; "longer than before" goes from 4 to 6, so the file has to grow.
  const std::vector<ContentsCase> cases = {
      {"CR LF",
       "ZIP.EXE x\r\nARC.EXE y\r\n",
       {"ARC.EXE y", "ZIP.EXE x"},
       LineEnd::kCrLf,
       "ARC.EXE y\r\nZIP.EXE x\r\n"},
      {"LF", "b\na\n", {"a", "b"}, LineEnd::kLf, "a\nb\n"},
      {"shorter than before",
       "ZIP.EXE x\r\n\x1A and what followed the end",
       {"ZIP.EXE x"},
       LineEnd::kCrLf,
       "ZIP.EXE x\r\n"},
      {"longer than before", "b\ra\r", {"a", "b"}, LineEnd::kCrLf, "a\r\nb\r\n"},
      {"an empty line and a line longer than a block",
       long_line + "\r\n\r\n",
       {"", long_line},
       LineEnd::kCrLf,
       "\r\n" + long_line + "\r\n"},
      {"nothing to write", "\x1A", {}, LineEnd::kCrLf, ""},
      {"a kept tail",
       "b\na\n\x1Atail\0\n"s,
       {"a", "b"},
       LineEnd::kLf,
       "a\nb\n\x1Atail\0\n"s,
       "\x1Atail\0\n"s},
      {"a tail longer than a block",
       "A\r\n\x1A" + long_line,
       {"A"},
       LineEnd::kCrLf,
       "A\r\n\x1A" + long_line,
       "\x1A" + long_line},
  };
  for (const Way way :
       {Way::kRenameByAbsolutePath, Way::kRenameByRelativePath, Way::kInPlaceForAHardLink,
        Way::kInPlaceForADirectoryWithoutNewFiles, Way::kInPlaceForAnAppendOnlyDirectory}) {
    for (const ContentsCase& c : cases) {
      SCOPED_TRACE(std::string(WayName(way)) + ": " + c.what);
      std::filesystem::remove_all(AreaPath());
      // The second link lies outside AREA, so removing AREA leaves it behind, and link() fails on
      // a name that exists.
      std::filesystem::remove(root_ / "OTHER.BBS");
      WriteFile(ListPath(), c.old_bytes);
      // A replacement file is made while the old one still exists, so the two cannot share an
      // inode number and comparing them later is reliable.
      const ino_t old_inode = StatOf(ListPath()).st_ino;
      // A rename would leave the second name on the old bytes, which is why such a list must be
      // rewritten in place.
      if (way == Way::kInPlaceForAHardLink) {
        ASSERT_EQ(link(ListPath().c_str(), (root_ / "OTHER.BBS").c_str()), 0);
      }
      {
        // Both optionals end with this block: the working directory and the folder's flag are
        // restored before the checks. The next turn could not empty a folder that was still
        // immutable.
        std::optional<WorkingDirectory> inside;
        LoadedFile list;
        if (way == Way::kRenameByRelativePath) {
          // Must last until Replace is done: the host path stays relative and means the list only
          // while this is the working directory.
          inside.emplace(AreaPath());
          list = files_.Read("files.bbs");
          // The path has no slash in it, so Replace has to work out the list's folder from a bare
          // name.
          ASSERT_EQ(list.host_path, "FILES.BBS");
        } else {
          list = ReadList();
        }
#ifdef __linux__
        std::optional<Immutable> no_new_files;
        // Mode bits on the folder would not stop the superuser, whom this test needs; the
        // immutable flag does. It is set after the read, so only the replace meets it.
        if (way == Way::kInPlaceForADirectoryWithoutNewFiles) {
          no_new_files.emplace(AreaPath());
          ASSERT_TRUE(no_new_files->set()) << "chattr +i: " << no_new_files->error();
          // Shows that the flag takes effect on this file system. Should the file be made after
          // all, its descriptor is closed before the assertion ends the test.
          const int probe = creat((AreaPath() + "/probe").c_str(), 0600);
          if (probe >= 0) close(probe);
          ASSERT_LT(probe, 0) << "the directory still takes new files";
        }
        if (way == Way::kInPlaceForAnAppendOnlyDirectory) {
          no_new_files.emplace(AreaPath(), FileAttribute::kAppendOnly);
          ASSERT_TRUE(no_new_files->set()) << "chattr +a: " << no_new_files->error();
        }
#else
        // Without attribute flags these ways would turn into ordinary renames, so they fail here
        // with a clear reason.
        ASSERT_FALSE(way == Way::kInPlaceForADirectoryWithoutNewFiles ||
                     way == Way::kInPlaceForAnAppendOnlyDirectory)
            << "needs the file attribute flags";
#endif
        const std::vector<std::string_view> lines = Views(c.lines);
        // FailureNumberOf gives 0 when nothing is thrown, so a failed replace shows its number and
        // the checks below still run.
        EXPECT_EQ(FailureNumberOf([&] { files_.Replace(list, {lines, c.line_end, c.tail}); }), 0);
      }
      EXPECT_EQ(ReadFile(ListPath()), c.expected);
      // Also fails when a temporary file or a journal was left beside the list.
      EXPECT_EQ(NamesIn(AreaPath()), std::vector<std::string>{"FILES.BBS"});
      const struct stat info = StatOf(ListPath());
      if (IsInPlace(way)) {
        EXPECT_EQ(info.st_ino, old_inode);
      } else {
        EXPECT_NE(info.st_ino, old_inode);
      }
      if (way == Way::kInPlaceForAHardLink) {
        EXPECT_EQ(info.st_nlink, 2u);
        EXPECT_EQ(ReadFile(root_ / "OTHER.BBS"), c.expected);
      }
    }
  }
}

TEST_F(PosixFileSystemTest, ReplaceKeepsThePermissionBitsOwnerAndGroup) {
  KESTRANE_SKIP_UNLESS_SUPERUSER();
  struct Case {
    mode_t mode;
    uid_t owner;
    gid_t group;
  };
  // 06750: the set-id bits, which a change of owner clears, must come back as well.
  const std::vector<Case> cases = {{0640, kOtherUser, kOtherGroup},
                                   {06750, kOtherUser, kOtherGroup},
                                   {0604, geteuid(), kOtherGroup},
                                   {0600, geteuid(), getegid()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::oct << c.mode << std::dec << " " << c.owner << ":" << c.group);
    std::filesystem::remove_all(AreaPath());
    WriteFile(ListPath(), "B\r\nA\r\n");
    GiveToOtherUser(ListPath(), c.owner, c.group);
    // Set after the change of owner, which could clear the set-id bits of 06750.
    ASSERT_EQ(chmod(ListPath().c_str(), c.mode), 0);
    const ino_t old_inode = StatOf(ListPath()).st_ino;
    const LoadedFile list = ReadList();
    const std::vector<std::string_view> lines = {"A", "B"};
    EXPECT_EQ(FailureNumberOf([&] { files_.Replace(list, {lines, LineEnd::kCrLf}); }), 0);
    const struct stat info = StatOf(ListPath());
    EXPECT_NE(info.st_ino, old_inode) << "expected a rename";
    // The mask drops the file type and keeps the set-id bits: 0106750 compares as 06750.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_EQ(info.st_gid, c.group);
    EXPECT_EQ(ReadFile(ListPath()), "A\r\nB\r\n");
    EXPECT_EQ(NamesIn(AreaPath()), std::vector<std::string>{"FILES.BBS"});
  }
}

TEST_F(PosixFileSystemTest, ReplaceRewritesInPlaceWhenTheOwnerCannotBeKept) {
  KESTRANE_SKIP_UNLESS_SUPERUSER();
  // A user may write a list of another user's, but cannot give a new file to that user.
  WriteFile(ListPath(), "B\r\nA\r\n");
  GiveToOtherUser(ListPath(), kListOwner, kListOwner);
  ASSERT_EQ(chmod(ListPath().c_str(), 0666), 0);
  ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
  // Anyone may make files in the folder and write the list, so the owner that cannot be given to a
  // new file is the one reason left for a rewrite in place.
  ASSERT_EQ(chmod(AreaPath().c_str(), 0777), 0);
  const ino_t old_inode = StatOf(ListPath()).st_ino;
  const int ended = InChild([&] {
    BecomeOtherUser();
    PosixFileSystem files(NoDrives);
    const LoadedFile list = files.Read(BoardPath(ListPath()));
    const std::vector<std::string_view> lines = {"A", "B"};
    files.Replace(list, {lines, LineEnd::kCrLf});
  });
  EXPECT_EQ(ended, 0);
  const struct stat info = StatOf(ListPath());
  EXPECT_EQ(info.st_ino, old_inode);
  EXPECT_EQ(info.st_uid, kListOwner);
  EXPECT_EQ(info.st_gid, kListOwner);
  EXPECT_EQ(ReadFile(ListPath()), "A\r\nB\r\n");
  EXPECT_EQ(NamesIn(AreaPath()), std::vector<std::string>{"FILES.BBS"});
}

TEST_F(PosixFileSystemTest, ReplaceOfALinkRewritesItsTargetAndKeepsTheLink) {
  WriteFile(root_ / "REAL/list.txt", "B\r\nA\r\n");
  std::filesystem::create_directories(AreaPath());
  ASSERT_EQ(symlink("../REAL/list.txt", ListPath().c_str()), 0);
  // The read resolves the link, so list.host_path is already REAL/list.txt: the new file and the
  // rename happen in REAL, and nothing touches AREA.
  const LoadedFile list = ReadList();
  const std::vector<std::string_view> lines = {"A", "B"};
  EXPECT_EQ(FailureNumberOf([&] { files_.Replace(list, {lines, LineEnd::kCrLf}); }), 0);
  EXPECT_TRUE(S_ISLNK(StatOf(ListPath()).st_mode));
  EXPECT_EQ(std::filesystem::read_symlink(ListPath()).string(), "../REAL/list.txt");
  EXPECT_EQ(ReadFile(root_ / "REAL/list.txt"), "A\r\nB\r\n");
  EXPECT_EQ(NamesIn(AreaPath()), std::vector<std::string>{"FILES.BBS"});
  EXPECT_EQ(NamesIn(root_ / "REAL"), std::vector<std::string>{"list.txt"});
}

// ---- Replacing: refusals and failures, each leaving the list as it was ----

TEST_F(PosixFileSystemTest, ReplaceRefusesAReadOnlyListAndLeavesItAlone) {
  // The kernel lets the superuser write a file of mode 0444, so in the mode cases the refusal has
  // to come from a look at the write bits, not from a failed open.
  KESTRANE_SKIP_UNLESS_SUPERUSER();
  struct Case {
    const char* what;
    std::function<void()> make_read_only;
    std::function<void()> undo;
  };
  const std::vector<Case> cases = {
      {"no write bit", [&] { chmod(ListPath().c_str(), 0444); }, [] {}},
      {"no bit at all", [&] { chmod(ListPath().c_str(), 0000); }, [] {}},
      {"no write bit, but executable", [&] { chmod(ListPath().c_str(), 0555); }, [] {}},
#ifdef __linux__
      // Refused at the open for writing, for the superuser too.
      {"immutable file",
       [&] {
         ASSERT_TRUE(SetAttribute(ListPath(), FileAttribute::kImmutable, true))
             << std::strerror(errno);
       },
       [&] { SetAttribute(ListPath(), FileAttribute::kImmutable, false); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(AreaPath());
    WriteFile(ListPath(), "B\r\nA\r\n");
    const LoadedFile list = ReadList();
    c.make_read_only();
    const std::vector<std::string_view> lines = {"A", "B"};
    // An EXPECT and not an ASSERT, so that the undo below runs even when the number is wrong; a
    // list left immutable could not be removed for the next case or at the end.
    EXPECT_EQ(FailureNumberOf([&] { files_.Replace(list, {lines, LineEnd::kCrLf}); }), 75);
    c.undo();
    EXPECT_EQ(ReadFile(ListPath()), "B\r\nA\r\n");
    EXPECT_EQ(StatOf(ListPath()).st_ino, list.stamp.file);
    EXPECT_EQ(NamesIn(AreaPath()), std::vector<std::string>{"FILES.BBS"});
  }
}

TEST_F(PosixFileSystemTest, ReplaceDoesNotMakeAVanishedListAgain) {
  WriteFile(ListPath(), "B\r\nA\r\n");
  const LoadedFile list = ReadList();
  ASSERT_EQ(unlink(ListPath().c_str()), 0);
  const std::vector<std::string_view> lines = {"A", "B"};
  // A rename onto a free name would succeed and bring the list back, so Replace has to notice by
  // itself that the list is gone.
  EXPECT_EQ(FailureNumberOf([&] { files_.Replace(list, {lines, LineEnd::kCrLf}); }), 53);
  EXPECT_EQ(NamesIn(AreaPath()), std::vector<std::string>{});
}

TEST_F(PosixFileSystemTest, ReplaceLeavesAListChangedSinceItWasReadToTheOtherProgram) {
  struct Case {
    const char* what;
    std::function<void(const struct stat& before)> change;
    std::string left;  // the list's bytes after the change, as they must stay
  };
  // Writes the bytes and then sets the times by hand, so the result does not depend on the clock
  // or on how finely the file system keeps time.
  const auto write_back_with_mtime = [&](std::string_view bytes, const timespec& mtime) {
    WriteFile(ListPath(), bytes);
    const timespec times[2] = {mtime, mtime};
    ASSERT_EQ(utimensat(AT_FDCWD, ListPath().c_str(), times, 0), 0);
  };
  const std::vector<Case> cases = {
      {"a line appended",
       [&](const struct stat&) {
         const int fd = open(ListPath().c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(write(fd, "NEW.ZIP z\r\n", 11), 11);
         close(fd);
       },
       "B\r\nA\r\nNEW.ZIP z\r\n"},
      {"rewritten at the same size",
       [&](const struct stat& before) {
         timespec earlier = before.st_mtim;
         // The size stays at 6 bytes and the time goes backwards: any difference from the stamp
         // has to count as a change, not just a newer time.
         earlier.tv_sec -= 100;
         write_back_with_mtime("D\r\nC\r\n", earlier);
       },
       "D\r\nC\r\n"},
      {"replaced by another file of the same size and time",
       [&](const struct stat& before) {
         const std::string other = root_ / "AREA/NEW";
         WriteFile(other, "D\r\nC\r\n");
         // With size and time the same as before, only the inode number gives this change away.
         const timespec times[2] = {before.st_mtim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
         ASSERT_EQ(rename(other.c_str(), ListPath().c_str()), 0);
       },
       "D\r\nC\r\n"},
  };
  for (const Way way : {Way::kRenameByAbsolutePath, Way::kInPlaceForAHardLink}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(WayName(way)) + ": " + c.what);
      std::filesystem::remove_all(AreaPath());
      std::filesystem::remove(root_ / "OTHER.BBS");
      WriteFile(ListPath(), "B\r\nA\r\n");
      if (way == Way::kInPlaceForAHardLink) {
        ASSERT_EQ(link(ListPath().c_str(), (root_ / "OTHER.BBS").c_str()), 0);
      }
      const LoadedFile list = ReadList();
      c.change(StatOf(ListPath()));
      const std::vector<std::string_view> lines = {"A", "B"};
      EXPECT_EQ(FailureNumberOf([&] { files_.Replace(list, {lines, LineEnd::kCrLf}); }), 70);
      EXPECT_EQ(ReadFile(ListPath()), c.left);
      EXPECT_EQ(NamesIn(AreaPath()), std::vector<std::string>{"FILES.BBS"});
    }
  }
}

// Runs a replace of the list in a child under a file-size limit of `limit` bytes, with the
// signal for an exceeded limit ignored as the program does, and gives how the child ended.
int ReplaceUnderFileSizeLimit(const std::string& list_path, rlim_t limit,
                              const std::vector<std::string>& lines) {
  // The limit applies to the whole process and the hard limit is lowered with it, so it is set in
  // a child that ends afterwards.
  return InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit file_size = {limit, limit};
    Require(setrlimit(RLIMIT_FSIZE, &file_size), "setrlimit");
    PosixFileSystem files(NoDrives);
    const LoadedFile list = files.Read(BoardPath(list_path));
    const std::vector<std::string_view> views = Views(lines);
    files.Replace(list, {views, LineEnd::kCrLf});
  });
}

TEST_F(PosixFileSystemTest, ReplaceUnderAFileSizeLimitIsDiskFullAndChangesNothing) {
  KESTRANE_SKIP_UNLESS_SUPERUSER();
  struct Case {
    const char* what;
    Way way;
    std::size_t old_size;
    rlim_t limit;
  };
  // The new contents are 5000 bytes: 50 lines of 98 bytes and CR LF.
  const std::vector<Case> cases = {
      {"new file beyond the limit", Way::kRenameByAbsolutePath, 100, 1000},
      {"growth in place beyond the limit", Way::kInPlaceForAHardLink, 100, 150},
      {"in place, the list already larger than the limit", Way::kInPlaceForAHardLink, 5000, 1000},
  };
  const std::vector<std::string> lines(50, std::string(98, 'n'));
  // In the third case old and new contents are both 5000 bytes, so the list need not grow; still,
  // writes past byte 1000 fail, and comparing the two sizes would not foresee it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(AreaPath());
    std::filesystem::remove(root_ / "OTHER.BBS");
    const std::string old_bytes(c.old_size, 'o');
    WriteFile(ListPath(), old_bytes);
    if (c.way == Way::kInPlaceForAHardLink) {
      ASSERT_EQ(link(ListPath().c_str(), (root_ / "OTHER.BBS").c_str()), 0);
    }
    EXPECT_EQ(ReplaceUnderFileSizeLimit(ListPath(), c.limit, lines), 61);
    EXPECT_EQ(ReadFile(ListPath()), old_bytes);
    EXPECT_EQ(NamesIn(AreaPath()), std::vector<std::string>{"FILES.BBS"});
  }
}

#ifdef __linux__
// Gives the child its own view of the mounts, so that what it mounts is seen by it alone and
// goes when it ends.
void UnshareMounts() {
  Require(unshare(CLONE_NEWNS), "unshare");
  // A new mount namespace may still share mount events with the one it was copied from. Making the
  // whole tree private stops the child's mounts from showing up in the parent's.
  Require(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "mount --make-rprivate /");
}

TEST_F(PosixFileSystemTest, ReplaceRewritesABindMountedListInPlace) {
  KESTRANE_SKIP_UNLESS_SUPERUSER();
  // A list bound into place from elsewhere (as containers do) cannot be renamed over.
  const std::string source = root_ / "SOURCE.BBS";
  WriteFile(source, "B\r\nA\r\n");
  // A file can only be bound over an existing file. Its own text lets the parent check that the
  // replace wrote to the mounted source and not to what lies beneath it.
  WriteFile(ListPath(), "hidden under the mount\r\n");
  const int ended = InChild([&] {
    UnshareMounts();
    Require(mount(source.c_str(), ListPath().c_str(), nullptr, MS_BIND, nullptr), "bind");
    PosixFileSystem files(NoDrives);
    const LoadedFile list = files.Read(BoardPath(ListPath()));
    const std::vector<std::string_view> lines = {"A", "B"};
    files.Replace(list, {lines, LineEnd::kCrLf});
  });
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(ReadFile(source), "A\r\nB\r\n");
  EXPECT_EQ(ReadFile(ListPath()), "hidden under the mount\r\n");
  EXPECT_EQ(NamesIn(AreaPath()), std::vector<std::string>{"FILES.BBS"});
}

TEST_F(PosixFileSystemTest, ReplaceOnAReadOnlyFileSystemIsPermissionDenied) {
  KESTRANE_SKIP_UNLESS_SUPERUSER();
  WriteFile(ListPath(), "B\r\nA\r\n");
  const int ended = InChild([&] {
    UnshareMounts();
    // Bound onto itself to turn the folder into a mount of its own, since only a mount point can
    // be remounted read-only.
    Require(mount(AreaPath().c_str(), AreaPath().c_str(), nullptr, MS_BIND, nullptr), "bind");
    // With MS_BIND the remount changes this one mount only; the file system beneath stays writable
    // for the rest of the machine.
    Require(mount(nullptr, AreaPath().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            "remount read-only");
    PosixFileSystem files(NoDrives);
    const LoadedFile list = files.Read(BoardPath(ListPath()));
    const std::vector<std::string_view> lines = {"A", "B"};
    files.Replace(list, {lines, LineEnd::kCrLf});
  });
  // The Failure leaves the child uncaught by the test code, so its number is what the child ends
  // with.
  EXPECT_EQ(ended, 70);
  EXPECT_EQ(ReadFile(ListPath()), "B\r\nA\r\n");
  EXPECT_EQ(NamesIn(AreaPath()), std::vector<std::string>{"FILES.BBS"});
}

TEST_F(PosixFileSystemTest, ReplaceOnAFullDiskIsDiskFullAndChangesNothing) {
  KESTRANE_SKIP_UNLESS_SUPERUSER();
  std::filesystem::create_directories(AreaPath());
  for (const Way way : {Way::kRenameByAbsolutePath, Way::kInPlaceForAHardLink}) {
    SCOPED_TRACE(WayName(way));
    // The small disk lives in the child's own mounts: the child checks the outcome itself.
    const int ended = InChild([&] {
      UnshareMounts();
      Require(mount("tmpfs", AreaPath().c_str(), "tmpfs", 0, "size=256k"), "mount tmpfs");
      const std::string old_bytes = "B\r\nA\r\n";
      // The list must be written before the filler, while the disk still has room for it.
      WriteFile(ListPath(), old_bytes);
      std::vector<std::string> names = {"FILES.BBS", "FILLER"};
      if (way == Way::kInPlaceForAHardLink) {
        Require(link(ListPath().c_str(), (AreaPath() + "/OTHER.BBS").c_str()), "link");
        names.push_back("OTHER.BBS");
      }
      // Fills the disk to its last byte.
      const int filler = open((AreaPath() + "/FILLER").c_str(), O_WRONLY | O_CREAT, 0600);
      const std::string block(4096, 'f');
      // A short write still counts as progress; the loop ends only when not one more byte fits.
      while (write(filler, block.data(), block.size()) > 0) {
      }
      // Looked at before close, which could overwrite errno. Any other error would mean the disk
      // still has room and the case proves nothing.
      if (errno != ENOSPC) throw std::runtime_error("the disk did not fill up");
      close(filler);
      PosixFileSystem files(NoDrives);
      const LoadedFile list = files.Read(BoardPath(ListPath()));
      // 100 lines of 1000 bytes with CR LF make 100,200 bytes against the old 6, so neither a new
      // file nor growth in place can find room.
      const std::vector<std::string> lines(100, std::string(1000, 'n'));
      const std::vector<std::string_view> views = Views(lines);
      const int failure = FailureNumberOf([&] { files.Replace(list, {views, LineEnd::kCrLf}); });
      if (failure != 61) throw std::runtime_error("failure " + std::to_string(failure));
      if (ReadFile(ListPath()) != old_bytes) throw std::runtime_error("the list changed");
      if (StatOf(ListPath()).st_size != 6) throw std::runtime_error("the list's size changed");
      if (NamesIn(AreaPath()) != names) throw std::runtime_error("a file was left behind");
    });
    EXPECT_EQ(ended, 0);
  }
}
#endif

}  // namespace
}  // namespace kestrane
