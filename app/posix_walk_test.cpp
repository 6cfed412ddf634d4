// Whole runs that only mean something on a POSIX host: drive letters mapped through the
// environment, a file-size limit that stops a write part-way, and the reasons of failures in
// the words of the POSIX system.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/walk.h"
#include "app/walk_test_support.h"
#include "host/posix_file_system.h"
#include "testing/dos_text.h"
#include "testing/scratch_board.h"
#include "testing/scripted_keyboard.h"

namespace kestrane {
namespace {

using testing::BoardPlace;
using testing::DosText;
using testing::ProgressRow;
using testing::RecordingNotes;
using testing::RowsAfterBanner;
using testing::RunKestrane;
using testing::RunResult;
using testing::ScratchBoard;

using Rows = std::vector<std::string>;

TEST(PosixWalkTest, DriveLettersAreMappedThroughTheEnvironment) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("GRENDLIS.CTL", DosText({"C:\\BBS\\UTIL Utilities", "c:GAMES relative to the root",
                                       "Q:\\NOWHERE no such drive"}));
  board.Write("drive-c/BBS/UTIL/FILES.BBS", DosText({"B", "A"}));
  board.Write("drive-c/GAMES/FILES.BBS", DosText({"D", "C"}));
  const std::string root = (board.path() / "drive-c").string();
  PosixFileSystem files([&](const std::string& name) -> std::optional<std::string> {
    if (name == "KESTRANE_DRIVE_C") return root;
    return std::nullopt;
  });
  NoKeyboard keyboard;
  const RunResult result = RunKestrane("", keyboard, files);

  EXPECT_EQ(result.status, exit_status::kSomeSkipped);
  EXPECT_EQ(board.Read("drive-c/BBS/UTIL/FILES.BBS"), DosText({"A", "B"}));
  EXPECT_EQ(board.Read("drive-c/GAMES/FILES.BBS"), DosText({"C", "D"}));
  EXPECT_EQ(RowsAfterBanner(result),
            (Rows{ProgressRow("c:\\bbs\\util\\files.bbs", 2, " Writing Done"),
                  ProgressRow("c:games\\files.bbs", 2, " Writing Done"), "",
                  "Cant open q:\\nowhere\\files.bbs to read"}))
      << result.transcript;
}

TEST(PosixWalkTest, TabDoesNotEndTheDirectoryOfAControlLine) {
  // Windows takes no tab in a name, so this case lives here.
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("GRENDLIS.CTL", DosText({"TWO\tsecond area has a tab"}));
  board.Write("TWO\tsecond/FILES.BBS", DosText({"D", "C"}));
  const RunResult result = RunKestrane();
  EXPECT_EQ(result.status, exit_status::kDone) << result.transcript;
  EXPECT_EQ(board.Read("TWO\tsecond/FILES.BBS"), DosText({"C", "D"}));
}

/// Limits the size of files this process may write, for as long as it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

TEST(PosixWalkTest, WriteThatFailsPartWayLeavesTheListAsItWas) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  Rows lines;
  for (int k = 3000; k > 0; --k) lines.push_back("FILE" + std::to_string(k) + ".ZIP  a file");
  const std::string original = DosText(lines);
  board.Write("GRENDLIS.CTL", DosText({"BIG", "NEXT"}));
  board.Write("BIG/FILES.BBS", original);
  board.Write("NEXT/FILES.BBS", DosText({"B", "A"}));

  RunResult result;
  {
    // Room for a part of the new list only: the write fails after its first blocks.
    const FileSizeLimit limit(original.size() / 2);
    result = RunKestrane();
  }
  EXPECT_EQ(result.status, exit_status::kFailed);
  EXPECT_TRUE(board.Read("BIG/FILES.BBS") == original);
  EXPECT_EQ(board.Read("NEXT/FILES.BBS"), DosText({"B", "A"}));
  EXPECT_EQ(board.Names("BIG"), Rows{"FILES.BBS"});
  EXPECT_EQ(RowsAfterBanner(result), (Rows{ProgressRow("big\\files.bbs", 3000, " Writing"),
                                           "Cant open big\\files.bbs to write"}))
      << result.transcript;
}

/// The host's file system, with another program changing a list just before it is replaced.
class MeddlingFiles : public FileSystem {
 public:
  explicit MeddlingFiles(std::function<void()> meddle) : meddle_(std::move(meddle)) {}
  LoadedFile Read(std::string_view board_path, const std::function<void()>& opened) override {
    return host_->Read(board_path, opened);
  }
  using FileSystem::Read;
  std::string HostPathOf(std::string_view board_path) override {
    return host_->HostPathOf(board_path);
  }
  void Replace(const LoadedFile& original, const ListContents& contents) override {
    meddle_();
    host_->Replace(original, contents);
  }

 private:
  std::unique_ptr<FileSystem> host_ = OpenHostFileSystem();
  std::function<void()> meddle_;
};

TEST(NotesTest, EveryFailureHasItsReasonInTheSystemsWordsWhereThereAreSome) {
  struct Case {
    std::string name;
    std::function<void(const ScratchBoard&)> make;
    Rows reasons;
    std::function<void(const ScratchBoard&)> meddle = [](const ScratchBoard&) {};
  };
  const auto one_area = [](std::string list) {
    return [list](const ScratchBoard& board) {
      board.Write("GRENDLIS.CTL", DosText({"Area"}));
      board.Write("Area/files.bbs", list);
    };
  };
  const std::vector<Case> cases = {
      {"a missing list",
       [](const ScratchBoard& board) { board.Write("GRENDLIS.CTL", DosText({"GONE"})); },
       {"GONE/FILES.BBS: No such file or directory"}},
      {"a missing list in a folder found whatever its case",
       [](const ScratchBoard& board) {
         board.Write("GRENDLIS.CTL", DosText({"AREA"}));
         std::filesystem::create_directory(board.path() / "Area");
       },
       {"Area/FILES.BBS: No such file or directory"}},
      {"a read-only list",
       [&](const ScratchBoard& board) {
         one_area(DosText({"B", "A"}))(board);
         std::filesystem::permissions(board.path() / "Area/files.bbs",
                                      std::filesystem::perms(0444));
       },
       {"Area/files.bbs: read-only: nobody may write it"}},
      {"a list changed while it was sorted",
       one_area(DosText({"B", "A"})),
       {"Area/files.bbs: changed by another program since it was read"},
       [](const ScratchBoard& board) {
         board.Write("Area/files.bbs", DosText({"B", "A", "NEW.ZIP"}));
       }},
      {"a line too long",
       one_area(DosText({"A", std::string(32767, 'x')})),
       {"Area/files.bbs: line of 32,767 bytes or more"}},
      {"a list that is a folder",
       [](const ScratchBoard& board) {
         board.Write("GRENDLIS.CTL", DosText({"AREA"}));
         std::filesystem::create_directories(board.path() / "AREA/FILES.BBS");
       },
       {"AREA/FILES.BBS: not a regular file"}},
      {"no control file", [](const ScratchBoard&) {}, {"GRENDLIS.CTL: No such file or directory"}},
      {"an empty list", one_area(""), {"Area/files.bbs: empty: nothing to sort"}},
      {"a clean run", one_area(DosText({"B", "A"})), {}},
  };
  for (const Case& c : cases) {
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    c.make(board);
    NoKeyboard keyboard;
    MeddlingFiles files([&] { c.meddle(board); });
    RecordingNotes notes;
    const RunResult result = RunKestrane(WalkOptions{}, keyboard, files, notes);
    EXPECT_EQ(notes.reasons, c.reasons) << c.name << "\n" << result.transcript;
  }
}

}  // namespace
}  // namespace kestrane
