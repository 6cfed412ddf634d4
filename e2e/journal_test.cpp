// The built program run on lists rewritten in place (a second hard link keeps a list from
// being replaced by a new file), under what the rollback journal is for: another program
// appending meanwhile, a full disk part-way, and journals someone else planted.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/support.h"
#include "e2e/syscall_stop.h"
#include "host/journal_record.h"
#include "host/posix_journal.h"
#include "host/posix_path.h"
#include "host/posix_unique_fd.h"
#include "testing/dos_text.h"
#include "testing/journal_bytes.h"
#include "testing/list_model.h"
#include "testing/posix_process.h"
#include "testing/scratch_board.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;
using testing::EncodedJournal;
using Rows = std::vector<std::string>;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kSomeSkipped = 2;

constexpr char kJournalName[] = ".FILES.BBS.kestrane.journal";

// A board of two areas: AREA, whose list has a second name (LINK.BBS) so that it is rewritten
// in place, then NEXT; with a state folder of its own for journals.
struct Board {
  explicit Board(const fs::path& root, const std::string& list) : root(root) {
    WriteFile(root / "GRENDLIS.CTL", "AREA area\r\nNEXT area\r\n");
    WriteFile(List(), list);
    WriteFile(root / "NEXT/FILES.BBS", DosText({"2", "1"}));
    fs::create_hard_link(List(), root / "LINK.BBS");
  }

  fs::path List() const { return root / "AREA/FILES.BBS"; }
  fs::path Journal() const { return root / "AREA" / kJournalName; }
  fs::path StateFolder() const { return root / "STATE/kestrane"; }
  Rows JournalsInStateFolder() const {
    return fs::exists(StateFolder()) ? NamesIn(StateFolder()) : Rows{};
  }
  Launch Run() const {
    Launch launch(root);
    launch.state_home = root / "STATE";
    return launch;
  }

  fs::path root;
};

bool HasRow(const Ending& ending, const std::string& text) {
  const Rows rows = ending.Rows();
  return std::find(rows.begin(), rows.end(), text) != rows.end();
}

// Whether the list carries the mark of a journal.
bool Marked(const fs::path& list) { return lgetxattr(list.c_str(), kJournalMark, nullptr, 0) >= 0; }

// A line another program adds to the end of a list, as a board adds an upload.
void Append(const fs::path& list, const std::string& line) {
  const UniqueFd fd(open(list.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  ASSERT_TRUE(fd.valid()) << std::strerror(errno);
  ASSERT_EQ(write(fd.get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

TEST(InPlaceRewrite, ALineAppendedMeanwhileIsKeptAfterTheOldContents) {
  std::string why;
  if (!CanStopAtSystemCalls(&why)) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    std::string list;
  };
  const std::vector<Case> cases = {
      {"new contents as long as the old", DosText({"ZIP.EXE z", "ARC.EXE a"})},
      {"new contents longer: lone CRs become CR LF", "ZIP.EXE z\rARC.EXE a\r"},
  };
  const std::string line = "NEW.ZIP an upload\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchBoard scratch;
    const Board board(scratch.path(), c.list);
    Launch launch = board.Run();
    launch.traced = true;
    ProgramRun run(launch);
    // Held just before the first byte of the list is rewritten: its journal is on the disk.
    ASSERT_TRUE(RunUntilRewriteBegins(run, "AREA/FILES.BBS")) << run.Wait().Describe();
    EXPECT_TRUE(fs::is_regular_file(board.Journal()));
    EXPECT_TRUE(Marked(board.List()));
    Append(board.List(), line);
    ReleaseHeldRun(run);
    const Ending ending = run.Wait();
    EXPECT_EQ(ending.status(), kFailed) << ending.Describe();
    ASSERT_FALSE(ending.Rows().empty());
    EXPECT_EQ(ending.Rows().back(), "Cant open area\\files.bbs to write") << ending.Describe();
    EXPECT_EQ(ReadFile(board.List()), c.list + line);
    EXPECT_EQ(ReadFile(board.root / "LINK.BBS"), c.list + line);
    EXPECT_EQ(NamesIn(board.root / "AREA"), Rows{"FILES.BBS"});
    EXPECT_EQ(board.JournalsInStateFolder(), Rows{});
    EXPECT_FALSE(Marked(board.List()));
    EXPECT_EQ(ReadFile(board.root / "NEXT/FILES.BBS"), DosText({"2", "1"}));
  }
}

TEST(InPlaceRewrite, WithNoJournalToBeHadTheListIsLeftAsItWas) {
  // No journal can be made beside the list (its folder is immutable), nor in the state folder
  // (its path runs through a regular file): the list is not rewritten, and the run ends.
  if (!RunningAsRoot()) GTEST_SKIP() << "an immutable folder needs the superuser";
  const std::string unsorted = DosText({"ZIP.EXE z", "ARC.EXE a"});
  const ScratchBoard scratch;
  const Board board(scratch.path(), unsorted);
  WriteFile(board.root / "STATE", "a file, not a folder\r\n");
  Ending ending;
  {
    const Immutable no_new_files(board.root / "AREA");
    ASSERT_TRUE(no_new_files.set()) << no_new_files.error();
    ending = RunProgram(board.Run());
  }
  EXPECT_EQ(ending.status(), kFailed) << ending.Describe();
  ASSERT_FALSE(ending.Rows().empty());
  EXPECT_EQ(ending.Rows().back(), "Cant open area\\files.bbs to write") << ending.Describe();
  EXPECT_EQ(ReadFile(board.List()), unsorted);
  EXPECT_FALSE(Marked(board.List()));
  EXPECT_EQ(NamesIn(board.root / "AREA"), Rows{"FILES.BBS"});
  EXPECT_EQ(ReadFile(board.root / "STATE"), "a file, not a folder\r\n");
  EXPECT_EQ(ReadFile(board.root / "NEXT/FILES.BBS"), DosText({"2", "1"}));
}

// ---- Journals planted by someone else ----

// The bytes of a journal of the list at `list`, recording `old_contents` and `new_contents`,
// as the program writes one; it names `named` (the list itself when empty).
JournalRecord RecordOf(const fs::path& list, const std::string& old_contents,
                       const std::string& new_contents, const fs::path& named = {}) {
  const UniqueFd fd(open(list.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) throw std::runtime_error("cannot open " + list.string());
  JournalRecord record;
  record.list_path = AbsoluteListPath(named.empty() ? list.string() : named.string());
  record.identity = IdentityOf(fd.get(), list.string());
  record.old_contents = old_contents;
  record.new_contents = new_contents;
  return record;
}

std::string JournalOf(const fs::path& list, const std::string& old_contents,
                      const std::string& new_contents, const fs::path& named = {}) {
  return EncodedJournal(RecordOf(list, old_contents, new_contents, named));
}

void WritePrivateFile(const fs::path& path, const std::string& bytes, mode_t mode = 0600) {
  WriteFile(path, bytes);
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// What a path holds, to tell that nothing changed it: its kind, mode, owner, link target and
// bytes.
std::string Snapshot(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "missing";
  std::ostringstream shown;
  shown << std::oct << info.st_mode << " " << std::dec << info.st_uid << " ";
  if (S_ISLNK(info.st_mode)) shown << fs::read_symlink(path).string();
  if (S_ISREG(info.st_mode)) shown << ReadFile(path);
  return shown.str();
}

// A process that holds a file's lock and is stopped, until it is killed when this goes.
class StoppedHolder {
 public:
  explicit StoppedHolder(const fs::path& path) {
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      raise(SIGSTOP);
      _exit(0);
    }
    int status = 0;
    held_ = pid_ > 0 && waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  ~StoppedHolder() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  StoppedHolder(const StoppedHolder&) = delete;
  StoppedHolder& operator=(const StoppedHolder&) = delete;

  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// Where a planted journal sits: beside its list, or in the user's state folder.
enum class JournalPlace { kBeside, kStateFolder };

// The path a journal of the board's list has at `place`; its folder is made.
fs::path PlantedJournalPath(const Board& board, JournalPlace place) {
  if (place == JournalPlace::kBeside) return board.Journal();
  fs::create_directories(board.StateFolder());
  fs::permissions(board.StateFolder(), fs::perms::owner_all);
  const std::optional<std::string> named = JournalInStateFolder(AbsoluteListPath(board.List()));
  return board.StateFolder() / std::string(NameOf(*named));
}

// The names of the list's folder and of the state folder.
Rows NamesOfTheProgramsFolders(const Board& board) {
  Rows names = NamesIn(board.root / "AREA");
  for (const std::string& name : board.JournalsInStateFolder()) names.push_back("STATE/" + name);
  return names;
}

// Plants journals of every kind at `place`, one board each, and runs the program: only the
// user's own journal is settled; any other is never acted on, its list left alone and reported.
void ExpectOnlyTheUsersOwnJournalActedOn(JournalPlace place) {
  // A rewrite cut short: the new contents up to a byte, the old ones after it. A journal of
  // the user's own would put it back and the list would be sorted; any other is left alone.
  const std::string old_contents = DosText({"ZIP.EXE z", "LHA.EXE l", "ARC.EXE a"});
  const std::string new_contents = DosText({"ARC.EXE a", "LHA.EXE l", "ZIP.EXE z"});
  const std::string cut_short = new_contents.substr(0, 13) + old_contents.substr(13);
  struct Planted {
    const fs::path& journal;
    const fs::path& list;
    const fs::path& root;
  };
  struct Case {
    const char* what;
    bool trusted;
    bool needs_root;
    // What the reason under -v says.
    const char* reason;
    // Plants the journal (or the mark); false when it could not be done.
    std::function<bool(const Planted&)> plant;
  };
  const auto valid = [&](const Planted& at) {
    return JournalOf(at.list, old_contents, new_contents);
  };
  const auto mark = [](const Planted& at, const fs::path& journal) {
    const std::string named = AbsoluteListPath(journal.string());
    return lsetxattr(at.list.c_str(), kJournalMark, named.data(), named.size(), 0) == 0;
  };
  const std::vector<Case> cases = {
      {"the user's own journal, marked, settled", true, false, "",
       [&](const Planted& at) {
         WritePrivateFile(at.journal, valid(at));
         return mark(at, at.journal);
       }},
      {"another user's journal", false, true, "belongs to another user",
       [&](const Planted& at) {
         WritePrivateFile(at.journal, valid(at));
         return chown(at.journal.c_str(), 12345, 23456) == 0;
       }},
      {"a journal others may read, mode 0644", false, false, "open to other users",
       [&](const Planted& at) {
         WritePrivateFile(at.journal, valid(at), 0644);
         return true;
       }},
      {"a symbolic link to a journal", false, false, "is not a regular file",
       [&](const Planted& at) {
         WritePrivateFile(at.root / "ELSEWHERE", valid(at));
         fs::create_symlink(at.root / "ELSEWHERE", at.journal);
         return true;
       }},
      {"a FIFO", false, false, "is not a regular file",
       [&](const Planted& at) { return mkfifo(at.journal.c_str(), 0600) == 0; }},
      {"a torn journal", false, false, "is torn",
       [&](const Planted& at) {
         const std::string whole = valid(at);
         WritePrivateFile(at.journal, whole.substr(0, whole.size() - 20));
         return true;
       }},
      {"a journal naming another file", false, false, "names another list",
       [&](const Planted& at) {
         WriteFile(at.root / "OTHER/FILES.BBS", old_contents);
         WritePrivateFile(at.journal, JournalOf(at.list, old_contents, new_contents,
                                                at.root / "OTHER/FILES.BBS"));
         return true;
       }},
      {"a list changed since", false, false, "changed since",
       [&](const Planted& at) {
         WritePrivateFile(at.journal, valid(at));
         std::string changed = cut_short;
         changed[2] = 'X';
         WriteFile(at.list, changed);
         return true;
       }},
      {"a mark naming a missing journal", false, false, "which is missing",
       [&](const Planted& at) { return mark(at, at.journal); }},
      {"a mark naming a journal where none is kept", false, false, "no journal of this user's",
       [&](const Planted& at) {
         WritePrivateFile(at.root / "ELSEWHERE", valid(at));
         return mark(at, at.root / "ELSEWHERE");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !RunningAsRoot()) {
      std::cout << "[ skipped  ] " << c.what << ": needs the superuser\n";
      continue;
    }
    const ScratchBoard scratch;
    const Board board(scratch.path(), cut_short);
    const fs::path journal = PlantedJournalPath(board, place);
    const Planted at{journal, board.List(), board.root};
    ASSERT_TRUE(c.plant(at)) << std::strerror(errno);
    const std::string list_before = Snapshot(board.List());
    const std::string journal_before = Snapshot(journal);
    const Rows names_before = NamesOfTheProgramsFolders(board);
    Launch launch = board.Run();
    launch.arguments = {"-v"};
    const Ending ending = RunProgram(launch);
    EXPECT_EQ(ReadFile(board.root / "NEXT/FILES.BBS"), DosText({"1", "2"}));
    if (c.trusted) {
      EXPECT_EQ(ending.status(), kDone) << ending.Describe();
      EXPECT_EQ(ReadFile(board.List()), new_contents);
      EXPECT_EQ(NamesOfTheProgramsFolders(board), Rows{"FILES.BBS"});
      EXPECT_FALSE(Marked(board.List()));
      continue;
    }
    EXPECT_EQ(ending.status(), kSomeSkipped) << ending.Describe();
    EXPECT_TRUE(HasRow(ending, "Cant open area\\files.bbs to read")) << ending.Describe();
    // The reason, under -v.
    EXPECT_NE(ending.screen.find("left alone: "), std::string::npos) << ending.Describe();
    EXPECT_NE(ending.screen.find(c.reason), std::string::npos) << ending.Describe();
    EXPECT_EQ(Snapshot(board.List()), list_before);
    EXPECT_EQ(Snapshot(journal), journal_before);
    EXPECT_EQ(NamesOfTheProgramsFolders(board), names_before);
  }

  // Held locked by a stopped process: another run is settling it, or was stopped doing so.
  SCOPED_TRACE("a journal held locked by a stopped process");
  const ScratchBoard scratch;
  const Board board(scratch.path(), cut_short);
  const fs::path journal = PlantedJournalPath(board, place);
  WritePrivateFile(journal, JournalOf(board.List(), old_contents, new_contents));
  const StoppedHolder holder(journal);
  ASSERT_TRUE(holder.held());
  const std::string journal_before = Snapshot(journal);
  Launch launch = board.Run();
  launch.arguments = {"-v"};
  const Ending ending = RunProgram(launch);
  EXPECT_EQ(ending.status(), kSomeSkipped) << ending.Describe();
  EXPECT_TRUE(HasRow(ending, "Cant open area\\files.bbs to read")) << ending.Describe();
  EXPECT_NE(ending.screen.find("another process holds its journal"), std::string::npos)
      << ending.Describe();
  EXPECT_EQ(ReadFile(board.List()), cut_short);
  EXPECT_EQ(Snapshot(journal), journal_before);
  EXPECT_EQ(ReadFile(board.root / "NEXT/FILES.BBS"), DosText({"1", "2"}));
}

TEST(PlantedJournal, IsNeverActedOnAndItsListIsLeftAloneAndReported) {
  ExpectOnlyTheUsersOwnJournalActedOn(JournalPlace::kBeside);
}

TEST(PlantedJournal, InTheStateFolderIsNeverActedOnEither) {
  ExpectOnlyTheUsersOwnJournalActedOn(JournalPlace::kStateFolder);
}

TEST(PlantedJournal, ACheckReportsAnUnsettledRewriteAndSettlesNothing) {
  // The list is whole and sorted, but its journal says a rewrite was cut short: the next run
  // would settle it, so a check reports it as one that would change, and touches nothing.
  const std::string old_contents = DosText({"ZIP.EXE z", "ARC.EXE a"});
  const std::string new_contents = DosText({"ARC.EXE a", "ZIP.EXE z"});
  const ScratchBoard scratch;
  const Board board(scratch.path(), new_contents);
  WritePrivateFile(board.Journal(), JournalOf(board.List(), old_contents, new_contents));
  const std::string journal_before = Snapshot(board.Journal());
  Launch launch = board.Run();
  launch.arguments = {"-c"};
  const Ending ending = RunProgram(launch);
  EXPECT_EQ(ending.status(), 3) << ending.Describe();
  bool reported = false;
  for (const std::string& row : ending.Rows()) {
    reported = reported ||
               (row.find("area\\files.bbs") != std::string::npos && row.ends_with(" Would change"));
  }
  EXPECT_TRUE(reported) << ending.Describe();
  EXPECT_EQ(ReadFile(board.List()), new_contents);
  EXPECT_EQ(Snapshot(board.Journal()), journal_before);
}

// ---- Journals in the state folder ----

// A board (Board) whose list's folder takes no new file, so that the list's journal goes to the
// state folder, and runs of it without /proc/self/fd, so that the journal is written there under
// a temporary name; a run can be held just before it writes the journal's first byte.
struct StateJournalBoard {
  // Why such a run cannot be held here; nothing when it can.
  static std::optional<std::string> WhyNot() {
    if (!RunningAsRoot()) return "an immutable folder and hiding /proc/self/fd need root";
    std::string why;
    if (!CanStopAtSystemCalls(&why)) return why;
    if (!WithoutProcFd()) return "unshare is not installed (Debian: util-linux)";
    return std::nullopt;
  }

  // A traced run of the board without /proc/self/fd.
  Launch HeldRun() const {
    Launch launch = board.Run();
    launch.traced = true;
    launch.wrapper = WithoutProcFd().value_or(std::vector<std::string>{});
    return launch;
  }

  // True for the path of a journal under its temporary name in the state folder.
  bool IsTemporaryJournal(std::string_view path) const {
    return path.starts_with(board.StateFolder().string() + "/") &&
           path.find(".kestrane-") != std::string_view::npos;
  }

  // Lets `run`, started from HeldRun, go on until it is about to write the first byte of the
  // journal under its temporary name in the state folder; false when it ended first.
  bool UntilJournalWrite(ProgramRun& run) const {
    return RunUntilWriteBegins(run,
                               [&](std::string_view path) { return IsTemporaryJournal(path); });
  }

  const std::string unsorted = DosText({"ZIP.EXE z", "LHA.EXE l", "ARC.EXE a"});
  const ScratchBoard scratch;
  const Board board{scratch.path(), unsorted};
  const Immutable no_new_files{board.root / "AREA"};
};

TEST(StateFolderJournal, OneTornByAKillIsSweptByTheNextRun) {
  // Where an unnamed file cannot be named (no /proc/self/fd), a journal that cannot sit beside
  // its list is written in the state folder under a temporary name and then renamed; a kill
  // while it is written leaves it torn there. Never whole, it is never acted on, and no writer
  // holds its lock: the next run removes it.
  if (const std::optional<std::string> why = StateJournalBoard::WhyNot()) GTEST_SKIP() << *why;
  const StateJournalBoard journal_board;
  ASSERT_TRUE(journal_board.no_new_files.set()) << journal_board.no_new_files.error();
  const Board& board = journal_board.board;
  const std::string& unsorted = journal_board.unsorted;
  ProgramRun run(journal_board.HeldRun());
  ASSERT_TRUE(journal_board.UntilJournalWrite(run)) << run.Wait().Describe();
  run.Signal(SIGKILL);
  const Ending killed = run.Wait();
  EXPECT_EQ(killed.signal(), SIGKILL) << killed.Describe();
  const Rows left = board.JournalsInStateFolder();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left.front().find(".kestrane-"), std::string::npos) << left.front();
  EXPECT_EQ(ReadFile(board.List()), unsorted);
  EXPECT_FALSE(Marked(board.List()));

  const Ending next = RunProgram(board.Run());
  EXPECT_EQ(next.status(), kDone) << next.Describe();
  EXPECT_EQ(ReadFile(board.List()), *ExpectedList(unsorted));
  EXPECT_EQ(ReadFile(board.root / "LINK.BBS"), *ExpectedList(unsorted));
  EXPECT_EQ(board.JournalsInStateFolder(), Rows{});
  EXPECT_EQ(NamesIn(board.root / "AREA"), Rows{"FILES.BBS"});
}

// A board whose list AREA/files.bbs had a journal beside it and one in the state folder, and
// is gone; the control file names its folder as `area` spells it, then NEXT.
struct GoneListBoard {
  GoneListBoard(const fs::path& root, const std::string& area,
                const std::function<void(JournalRecord&)>& forge = {})
      : root(root) {
    WriteFile(root / "GRENDLIS.CTL", area + " area\r\nNEXT area\r\n");
    WriteFile(root / "NEXT/FILES.BBS", DosText({"2", "1"}));
    const fs::path list = root / "AREA/files.bbs";
    WriteFile(list, DosText({"B", "A"}));
    JournalRecord record = RecordOf(list, DosText({"B", "A"}), DosText({"A", "B"}));
    if (forge) forge(record);
    const std::string journal_in_state_folder = *JournalInStateFolder(record.list_path);
    state_journal = root / "STATE/kestrane" / std::string(NameOf(journal_in_state_folder));
    beside_journal = root / "AREA/.files.bbs.kestrane.journal";
    fs::create_directories(state_journal.parent_path());
    WritePrivateFile(state_journal, EncodedJournal(record));
    WritePrivateFile(beside_journal, EncodedJournal(record));
    fs::remove(list);
  }

  Launch Run() const {
    Launch launch(root);
    launch.state_home = root / "STATE";
    return launch;
  }

  fs::path root;
  fs::path state_journal;
  fs::path beside_journal;
};

TEST(JournalOfAGoneList, IsRemovedHoweverTheControlFileSpellsTheList) {
  // The list was files.bbs; the board names it FILES.BBS, and its folder in any of the ways a
  // control file may. Its folder is still on the recorded device, so its journals go.
  struct Case {
    const char* what;
    std::string area;  // the folder as the control file names it; "@" stands for the board
  };
  const std::vector<Case> cases = {
      {"as the folder is named", "AREA"},
      {"in another case", "area"},
      {"with a trailing backslash", "Area\\"},
      {"with a trailing slash", "AREA/"},
      {"through .", ".\\AREA"},
      {"through ..", "NEXT\\..\\area"},
      {"by its absolute path", "@/AREA"},
      {"on a drive", "C:\\AREA"},
      {"on a drive, from its root without a backslash", "c:area\\"},
      {"on a drive, through .. above its root", "C:\\..\\AREA"},
  };
  const std::optional<std::string> env = ToolPath("env");
  ASSERT_TRUE(env.has_value()) << "env is not installed";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchBoard scratch;
    std::string area = c.area;
    if (area.starts_with("@")) area = scratch.path().string() + area.substr(1);
    const GoneListBoard board(scratch.path(), area);
    Launch launch = board.Run();
    launch.wrapper = {*env, "KESTRANE_DRIVE_C=" + scratch.path().string()};
    const Ending ending = RunProgram(launch);
    EXPECT_EQ(ending.status(), kSomeSkipped) << ending.Describe();
    // The folder as the control file spells it.
    EXPECT_TRUE(std::ranges::any_of(ending.Rows(), [](const std::string& row) {
      return row.starts_with("Cant open ") && row.ends_with("files.bbs to read");
    })) << ending.Describe();
    EXPECT_EQ(NamesIn(board.root / "AREA"), Rows{});
    EXPECT_EQ(NamesIn(board.root / "STATE/kestrane"), Rows{});
    EXPECT_EQ(ReadFile(board.root / "NEXT/FILES.BBS"), DosText({"1", "2"}));
  }
}

TEST(JournalOfAGoneList, IsKeptUnlessItIsTrustedAndItsListsFolderIsOnTheRecordedDevice) {
  struct Case {
    const char* what;
    std::function<void(JournalRecord&)> forge;
    // Changes the board once its journals are planted.
    std::function<void(const GoneListBoard&)> change;
  };
  const std::vector<Case> cases = {
      {"its folder on another device than recorded",
       [](JournalRecord& record) { record.identity.device += 1; }, {}},
      {"written for another list of that folder, gone too",
       [](JournalRecord& record) {
         record.list_path = std::string(DirectoryOf(record.list_path)) + "/OTHER.BBS";
       },
       {}},
      {"its folder gone", {},
       [](const GoneListBoard& board) { fs::remove_all(board.root / "AREA"); }},
      {"open to other users", {},
       [](const GoneListBoard& board) {
         fs::permissions(board.state_journal, static_cast<fs::perms>(0644));
         fs::permissions(board.beside_journal, static_cast<fs::perms>(0644));
       }},
      {"a pipe, and a symbolic link to a journal", {},
       [](const GoneListBoard& board) {
         fs::remove(board.state_journal);
         ASSERT_EQ(mkfifo(board.state_journal.c_str(), 0600), 0);
         fs::rename(board.beside_journal, board.root / "ELSEWHERE");
         fs::create_symlink(board.root / "ELSEWHERE", board.beside_journal);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchBoard scratch;
    const GoneListBoard board(scratch.path(), "AREA", c.forge);
    if (c.change) c.change(board);
    const std::string state_before = Snapshot(board.state_journal);
    const std::string beside_before = Snapshot(board.beside_journal);
    const Ending ending = RunProgram(board.Run());
    EXPECT_EQ(ending.status(), kSomeSkipped) << ending.Describe();
    EXPECT_TRUE(HasRow(ending, "Cant open area\\files.bbs to read")) << ending.Describe();
    EXPECT_EQ(Snapshot(board.state_journal), state_before);
    EXPECT_EQ(Snapshot(board.beside_journal), beside_before);
    EXPECT_EQ(ReadFile(board.root / "NEXT/FILES.BBS"), DosText({"1", "2"}));
  }

  // Held locked by a stopped process, which may be settling it.
  SCOPED_TRACE("held locked by a stopped process");
  const ScratchBoard scratch;
  const GoneListBoard board(scratch.path(), "AREA");
  const StoppedHolder holder(board.state_journal);
  ASSERT_TRUE(holder.held());
  const std::string state_before = Snapshot(board.state_journal);
  const Ending ending = RunProgram(board.Run());
  EXPECT_EQ(ending.status(), kSomeSkipped) << ending.Describe();
  EXPECT_EQ(Snapshot(board.state_journal), state_before);
  EXPECT_EQ(NamesIn(board.root / "AREA"), Rows{});
}

TEST(StateFolderJournal, OneItsWriterIsStillWritingIsLeftToIt) {
  // A run held while it writes a journal in the state folder under its temporary name, as a
  // slow disk would hold it: a second run sweeps the state folder meanwhile and must leave that
  // journal, locked by its writer, alone; the first then ends its rewrite as if alone.
  if (const std::optional<std::string> why = StateJournalBoard::WhyNot()) GTEST_SKIP() << *why;
  const StateJournalBoard journal_board;
  ASSERT_TRUE(journal_board.no_new_files.set()) << journal_board.no_new_files.error();
  const Board& board = journal_board.board;
  ProgramRun first(journal_board.HeldRun());
  ASSERT_TRUE(journal_board.UntilJournalWrite(first)) << first.Wait().Describe();
  const Rows writing = board.JournalsInStateFolder();
  ASSERT_EQ(writing.size(), 1u);

  const Ending second = RunProgram(board.Run());
  // The list the first run holds is busy; the next one is the second's to sort.
  EXPECT_EQ(second.status(), kSomeSkipped) << second.Describe();
  EXPECT_TRUE(HasRow(second, "Cant open area\\files.bbs to read")) << second.Describe();
  EXPECT_EQ(board.JournalsInStateFolder(), writing);

  ReleaseHeldRun(first);
  const Ending ending = first.Wait();
  EXPECT_EQ(ending.status(), kDone) << ending.Describe();
  EXPECT_EQ(ReadFile(board.List()), *ExpectedList(journal_board.unsorted));
  EXPECT_EQ(board.JournalsInStateFolder(), Rows{});
  EXPECT_EQ(NamesIn(board.root / "AREA"), Rows{"FILES.BBS"});
  EXPECT_EQ(ReadFile(board.root / "NEXT/FILES.BBS"), DosText({"1", "2"}));
}

TEST(StateFolderJournal, OneWhoseLockASweepTookFirstGoesWithItsName) {
  // Another run's sweep of the state folder may lock a temporary journal in the instant between
  // its making and its writer's lock, and not remove it yet: the writer gives that file up, its
  // name with it, and writes the journal under another name. Nothing of the first stays.
  if (const std::optional<std::string> why = StateJournalBoard::WhyNot()) GTEST_SKIP() << *why;
  const StateJournalBoard journal_board;
  ASSERT_TRUE(journal_board.no_new_files.set()) << journal_board.no_new_files.error();
  const Board& board = journal_board.board;
  ProgramRun run(journal_board.HeldRun());
  const std::optional<std::string> made = RunUntilLockBegins(
      run, [&](std::string_view path) { return journal_board.IsTemporaryJournal(path); });
  ASSERT_TRUE(made.has_value()) << run.Wait().Describe();
  // Locked as a sweep locks what it may take for a leftover.
  const UniqueFd sweep(open(made->c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(sweep.valid()) << std::strerror(errno);
  ASSERT_EQ(flock(sweep.get(), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
  ReleaseHeldRun(run);
  const Ending ending = run.Wait();
  EXPECT_EQ(ending.status(), kDone) << ending.Describe();
  EXPECT_EQ(ReadFile(board.List()), *ExpectedList(journal_board.unsorted));
  EXPECT_EQ(board.JournalsInStateFolder(), Rows{});
  EXPECT_EQ(NamesIn(board.root / "AREA"), Rows{"FILES.BBS"});
}

TEST(StateFolderJournal, ACheckRemovesNothingThere) {
  // A check writes and removes nothing: neither the journals of a gone list nor a temporary
  // journal a kill left in the state folder.
  const ScratchBoard scratch;
  const GoneListBoard board(scratch.path(), "AREA");
  const fs::path torn = board.root / "STATE/kestrane/0123456789abcdef.kestrane-Ab12Cd";
  WritePrivateFile(torn, "half a journal");
  const Rows area_before = NamesIn(board.root / "AREA");
  const Rows state_before = NamesIn(board.root / "STATE/kestrane");
  Launch launch = board.Run();
  launch.arguments = {"-c"};
  const Ending ending = RunProgram(launch);
  // NEXT would change.
  EXPECT_EQ(ending.status(), 3) << ending.Describe();
  EXPECT_EQ(NamesIn(board.root / "AREA"), area_before);
  EXPECT_EQ(NamesIn(board.root / "STATE/kestrane"), state_before);
  EXPECT_EQ(state_before.size(), 2u);
}

TEST(JournalOfAGoneList, StaysWhileTheControlFileNoLongerNamesItsArea) {
  // A list whose area left the control file may have moved with it, its mark naming this
  // journal, the only copy of its old contents: a run that does not visit the list keeps it.
  const ScratchBoard scratch;
  const GoneListBoard board(scratch.path(), "AREA");
  WriteFile(board.root / "GRENDLIS.CTL", "NEXT area\r\n");
  const std::string state_before = Snapshot(board.state_journal);
  const Ending ending = RunProgram(board.Run());
  EXPECT_EQ(ending.status(), kDone) << ending.Describe();
  EXPECT_EQ(Snapshot(board.state_journal), state_before);
  EXPECT_EQ(ReadFile(board.root / "NEXT/FILES.BBS"), DosText({"1", "2"}));
}

// ---- A full disk part-way ----

#ifdef __linux__

// A list of about `bytes` bytes of lines, then a hole of `hole` bytes (NULs that take no
// space on the disk), then as many bytes of lines again.
void WriteListWithAHole(const fs::path& path, std::size_t bytes, off_t hole) {
  const std::string first = DosText(ShuffledLines(31, bytes));
  const std::string second = DosText(ShuffledLines(32, bytes));
  const UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid() || write(fd.get(), first.data(), first.size()) < 0 ||
      lseek(fd.get(), hole, SEEK_CUR) < 0 || write(fd.get(), second.data(), second.size()) < 0) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

TEST(DiskFull, Ext2FullPartWayThroughAnInPlaceRewriteLeavesTheListAsItWas) {
  // ext2 has no fallocate, so nothing is reserved; overwriting the list's hole needs new
  // blocks, and the disk runs out of them part-way. The journal, too large for the disk, goes
  // to the state folder.
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a disk image needs the superuser";
  if (std::system("command -v mkfs.ext2 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "mkfs.ext2 is missing (e2fsprogs)";
  }
  const ScratchBoard scratch;
  const fs::path image = scratch / "ext2.img";
  const fs::path disk = scratch / "disk";
  const fs::path copy = scratch / "copy";
  fs::create_directories(disk);
  fs::create_directories(copy);
  ASSERT_EQ(std::system(("truncate -s 16M '" + image.string() + "' && mkfs.ext2 -q -m 0 '" +
                         image.string() + "'")
                            .c_str()),
            0);
  ChildReport report;
  const int ended = InChild(
      [&](ChildReport& found) {
        EnterPrivateMountNamespace();
        Require(
            std::system(("mount -o loop '" + image.string() + "' '" + disk.string() + "'").c_str()),
            "mount the image");
        const fs::path board = disk / "BOARD";
        WriteFile(board / "GRENDLIS.CTL", "AREA area\r\nNEXT area\r\n");
        fs::create_directories(board / "AREA");
        WriteListWithAHole(board / "AREA/FILES.BBS", 300'000, 2'000'000);
        fs::create_hard_link(board / "AREA/FILES.BBS", board / "LINK.BBS");
        WriteFile(board / "NEXT/FILES.BBS", DosText({"2", "1"}));
        fs::copy(board / "AREA/FILES.BBS", scratch / "old");
        FillDiskLeaving(disk, 64 * 1024);
        Launch launch(board);
        launch.state_home = scratch / "STATE";
        const auto blocks = [&] {
          struct stat info {};
          Require(stat((board / "AREA/FILES.BBS").c_str(), &info), "stat");
          return info.st_blocks;
        };
        const blkcnt_t blocks_before = blocks();
        const Ending full = RunProgram(launch);
        // Blocks that the hole did not have show that the rewrite had begun when the disk ran
        // out.
        const blkcnt_t blocks_after = blocks();
        fs::copy(board, copy / "full", fs::copy_options::recursive);
        fs::remove(disk / "FILLER");
        const Ending room = RunProgram(launch);
        fs::copy(board, copy / "room", fs::copy_options::recursive);
        found.Set("full", full.screen);
        found.Set("full status", full.wait_status);
        found.Set("room", room.screen);
        found.Set("room status", room.wait_status);
        found.Set("blocks gained", blocks_after - blocks_before);
        Require(umount(disk.c_str()), "umount");
      },
      report);
  ASSERT_EQ(ended, 0) << report.error();
  EXPECT_GT(report.Number("blocks gained"), 0) << "the disk ran out before the rewrite began";
  const Ending full{.wait_status = static_cast<int>(report.Number("full status")),
                    .screen = report.Text("full")};
  const Ending room{.wait_status = static_cast<int>(report.Number("room status")),
                    .screen = report.Text("room")};

  const std::string old_bytes = ReadFile(scratch / "old");
  EXPECT_EQ(full.status(), kFailed) << full.Describe();
  ASSERT_FALSE(full.Rows().empty());
  EXPECT_EQ(full.Rows().back(), "Cant open area\\files.bbs to write") << full.Describe();
  EXPECT_TRUE(ReadFile(copy / "full/AREA/FILES.BBS") == old_bytes) << "the list is not as it was";
  EXPECT_EQ(NamesIn(copy / "full/AREA"), Rows{"FILES.BBS"});
  EXPECT_EQ(ReadFile(copy / "full/NEXT/FILES.BBS"), DosText({"2", "1"}));

  EXPECT_EQ(room.status(), kDone) << room.Describe();
  EXPECT_TRUE(ReadFile(copy / "room/AREA/FILES.BBS") == *ExpectedList(old_bytes))
      << "with room, the list is not sorted";
  EXPECT_EQ(NamesIn(copy / "room/AREA"), Rows{"FILES.BBS"});
  const fs::path state = scratch / "STATE/kestrane";
  EXPECT_TRUE(!fs::exists(state) || NamesIn(state).empty());
}

#endif  // __linux__

}  // namespace
}  // namespace kestrane::e2e
