// The built program on lists that carry more than their bytes: POSIX ACLs, extended attributes,
// inode flags, a folder's default ACL. Whichever way a list is written, afterwards it carries
// exactly what it did, as getfacl, getfattr and lsattr show it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;

// Owners that exist nowhere, for entries that name another user or group.
constexpr uid_t kOtherUser = 12345;
constexpr gid_t kOtherGroup = 23456;

const std::string kUnsorted = DosText({"ZIP.EXE an archiver", "ARC.EXE another", "LHA.EXE"});
const std::string kSorted = DosText({"ARC.EXE another", "LHA.EXE", "ZIP.EXE an archiver"});

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// What a shell command printed; its status in `status`.
std::string Output(const std::string& command, int* status = nullptr) {
  std::string text;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "cannot run " + command;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
    text.append(buffer, got);
  const int result = pclose(pipe);
  if (status != nullptr) *status = result;
  return text;
}

// Runs a set-up command; its output when it failed.
::testing::AssertionResult SetUpBy(const std::string& command) {
  int status = 0;
  const std::string text = Output(command, &status);
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << command << ": " << text;
}

// Everything a list carries, as the system's own tools show it.
struct Carried {
  std::string acl;
  std::string attributes;
  std::string flags;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;

  bool operator==(const Carried&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Carried& carried) {
  return out << "mode " << std::oct << carried.mode << std::dec << ", owner " << carried.owner
             << ", group " << carried.group << "\n"
             << carried.acl << carried.attributes << carried.flags;
}

Carried CarriedBy(const fs::path& list) {
  Carried carried;
  carried.acl = Output("getfacl -p " + Quoted(list));
  carried.attributes = Output("getfattr -d -m - -e hex " + Quoted(list));
  carried.flags = Output("lsattr " + Quoted(list));
  struct stat info {};
  if (stat(list.c_str(), &info) == 0) {
    carried.mode = info.st_mode & 07777;
    carried.owner = info.st_uid;
    carried.group = info.st_gid;
  }
  return carried;
}

ino_t InodeOf(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Why the tools these tests read a list with are missing, or nothing.
std::optional<std::string> MissingTools() {
  for (const char* tool : {"getfacl", "setfacl", "getfattr", "setfattr", "lsattr", "chattr"}) {
    if (!ToolPath(tool)) {
      return std::string(tool) + " is not installed (Debian: apt-get install acl attr e2fsprogs)";
    }
  }
  return std::nullopt;
}

// A board of one area, AREA, whose list is unsorted.
struct OneAreaBoard {
  OneAreaBoard() {
    WriteFile(scratch / "GRENDLIS.CTL", "AREA the area\r\n");
    WriteFile(list(), kUnsorted);
    fs::permissions(list(), fs::perms(0644));
  }
  fs::path folder() const { return scratch / "AREA"; }
  fs::path list() const { return scratch / "AREA/FILES.BBS"; }

  ScratchBoard scratch;
};

struct Case {
  const char* what;
  std::string set_up;  // shell commands; $L is the list, $F its folder
};

std::string WithPaths(std::string command, const OneAreaBoard& board) {
  for (const auto& [name, path] : {std::pair{"$L", board.list()}, {"$F", board.folder()}}) {
    for (std::size_t at = command.find(name); at != std::string::npos;
         at = command.find(name, at)) {
      command.replace(at, 2, Quoted(path));
    }
  }
  return command;
}

const std::vector<Case>& CarriedCases() {
  static const std::vector<Case> cases = {
      {"a named user's ACL entry", "setfacl -m u:12345:rw $L"},
      {"a named group's ACL entry under a narrow mask", "setfacl -m g:23456:rw,m::r $L"},
      {"a user attribute", "setfattr -n user.origin -v upload-desk $L"},
      {"a trusted attribute, which the superuser sees", "setfattr -n trusted.note -v kept $L"},
      {"inode flags d and A", "chattr +dA $L"},
      {"inode flags S and c", "chattr +Sc $L"},
      {"no ACL, in a folder with a default ACL", "setfacl -d -m u:12345:rwx,g::rwx,o::rw $F"},
      {"an ACL of its own, in a folder with another default ACL",
       "setfacl -m u:12345:r $L && setfacl -d -m g:23456:rwx $F && chattr +d $F"},
      {"everything at once, another owner and group",
       "chown 12345:23456 $L && chmod 0640 $L && setfacl -m u:0:rw,g:0:r $L && "
       "setfattr -n user.a -v 1 $L && setfattr -n user.b -v 2 $L && chattr +A $L && "
       "setfacl -d -m o::rwx $F"},
  };
  return cases;
}

enum class Rewrite { kByRename, kInPlace };

// Runs the program on the board and checks that the list came out sorted, carrying what it did
// before, written the way `expected` says and alone in its folder.
void ExpectSortedCarryingWhatItDid(const OneAreaBoard& board, const Launch& launch,
                                   Rewrite expected) {
  const Carried before = CarriedBy(board.list());
  const ino_t inode = InodeOf(board.list());
  const Ending ending = RunProgram(launch);
  EXPECT_EQ(ending.status(), 0) << ending.Describe();
  EXPECT_EQ(ReadFile(board.list()), kSorted);
  if (expected == Rewrite::kByRename) {
    EXPECT_NE(InodeOf(board.list()), inode) << "expected the list to be replaced by rename";
  } else {
    EXPECT_EQ(InodeOf(board.list()), inode) << "expected the list to be rewritten in place";
  }
  EXPECT_EQ(CarriedBy(board.list()), before);
  EXPECT_EQ(NamesIn(board.folder()), std::vector<std::string>{"FILES.BBS"});
}

TEST(KeptMetadata, ListCarriesWhatItDidAfterItsRename) {
  if (!RunningAsRoot()) GTEST_SKIP() << "ACLs naming other users and inode flags need root";
  if (const auto why = MissingTools()) GTEST_SKIP() << *why;
  for (const Case& c : CarriedCases()) {
    SCOPED_TRACE(c.what);
    const OneAreaBoard board;
    ASSERT_TRUE(SetUpBy(WithPaths(c.set_up, board)));
    ExpectSortedCarryingWhatItDid(board, Launch(board.scratch.path()), Rewrite::kByRename);
  }
}

// A list that a new file cannot carry whole, and so is rewritten in place, where it keeps
// everything.
struct InPlaceCase {
  std::string name;
  std::string set_up;                  // as Case::set_up, run as the superuser
  std::string tool;                    // the program the run is started through
  std::vector<std::string> arguments;  // the tool's own, before the program's path
};

std::ostream& operator<<(std::ostream& out, const InPlaceCase& c) { return out << c.name; }

std::vector<InPlaceCase> InPlaceCases() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {
      // A list of another user's that the runner may write through its ACL, run without the
      // capabilities that would let it give a new file away: the new file cannot carry the
      // list's owner.
      {"ListWhoseOwnerCannotBeGiven",
       "chown 12345:23456 $L && chmod 0640 $L && setfacl -m u:0:rw $L && "
       "setfattr -n user.origin -v upload-desk $L && chattr +dA $L",
       "setpriv",
       {"--inh-caps=-chown,-fowner", "--bounding-set=-chown,-fowner", "--"}},
      // Every attribute set reports success and none is set: only reading the new file back
      // shows it lacks the list's ACL and attribute.
      {"AttributesAFileSystemDropsSilently",
       "setfacl -m u:12345:rw $L && setfattr -n user.origin -v upload-desk $L",
       "env",
       // The instrumented program would refuse a library loaded before its own run-time.
       {std::string("LD_PRELOAD=") + KESTRANE_ATTRIBUTE_REFUSAL,
        std::string("ASAN_OPTIONS=verify_asan_link_order=0") +
            (asan != nullptr ? std::string(":") + asan : std::string())}},
  };
}

class RewrittenInPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(RewrittenInPlace, ListKeepsWhatItCarries) {
  const InPlaceCase& c = GetParam();
  if (!RunningAsRoot()) GTEST_SKIP() << "another user's list or ACL entry needs root";
  if (const auto why = MissingTools()) GTEST_SKIP() << *why;
  const std::optional<std::string> tool = ToolPath(c.tool);
  if (!tool) GTEST_SKIP() << c.tool << " is not installed";
  const OneAreaBoard board;
  ASSERT_TRUE(SetUpBy(WithPaths(c.set_up, board)));
  Launch launch(board.scratch.path());
  launch.wrapper = {*tool};
  launch.wrapper.insert(launch.wrapper.end(), c.arguments.begin(), c.arguments.end());
  ExpectSortedCarryingWhatItDid(board, launch, Rewrite::kInPlace);
}

INSTANTIATE_TEST_SUITE_P(KeptMetadata, RewrittenInPlace, ::testing::ValuesIn(InPlaceCases()),
                         [](const ::testing::TestParamInfo<InPlaceCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kestrane::e2e
