/*
 * Launches the built program as a child process and prepares the boards whose results can be
 * compared byte for byte. A run reaches its board through the working folder and through
 * LOCALAPPDATA, which the child inherits from the test process, so a board has to be built before
 * a run starts and outlive it. A start that fails is recorded as a test failure and leaves no
 * process handle, a state the run's other methods accept. Between runs the board is put back from
 * the contents it keeps in memory.
 */
#include "e2e/windows_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "testing/dos_text.h"
#include "testing/list_model.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;

// The built program. Under wine the build's paths are the host's, which wine shows on drive Z:.
std::wstring ProgramPath() {
  std::wstring path = fs::path(KESTRANE_PROGRAM).wstring();
  // A host path such as /out/kestrane.exe becomes Z:/out/kestrane.exe here and Z:\out\kestrane.exe
  // after the loop.
  if (path.starts_with(L'/')) path = L"Z:" + path;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// CreateFileW without security attributes gives a handle that children do not inherit, so the flag
// is set before CreateProcessW. The result owns the handle; the caller checks whether it is valid.
UniqueHandle Inheritable(HANDLE handle) {
  SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return UniqueHandle(handle);
}

std::wstring StateVariable() {
  std::wstring value(32768, L'\0');
  const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(),
                                             static_cast<DWORD>(value.size()));
  // On success the size excludes the terminator; it is 0 for an unset variable. Unset and empty
  // therefore both come back as an empty string.
  value.resize(size < value.size() ? size : 0);
  return value;
}

}  // namespace

ProgramRun::ProgramRun(const fs::path& board, const fs::path& rows, const std::wstring& tail) {
  const UniqueHandle input = Inheritable(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ |
                                                     FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                                     nullptr));
  const UniqueHandle output = Inheritable(CreateFileW(
      rows.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      CREATE_ALWAYS, 0, nullptr));
  if (!input.valid() || !output.valid()) {
    ADD_FAILURE() << "cannot make the run's standard files: error " << GetLastError();
    return;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  const std::wstring program = ProgramPath();
  // The quotes keep a path with spaces as one argument. CreateProcessW may write into the command
  // line, hence a string that can be changed.
  std::wstring command = L"\"" + program + L"\"";
  if (!tail.empty()) command += L" " + tail;
  PROCESS_INFORMATION process = {};
  // Wine, on a busy machine, now and then loses a new process before any of its code runs,
  // and says ERROR_INTERNAL_ERROR: nothing of the program has run, so it is started again.
  constexpr int kMostStarts = 3;
  DWORD error = ERROR_SUCCESS;
  for (int start = 0; start < kMostStarts; ++start) {
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       board.c_str(), &startup, &process)) {
      error = ERROR_SUCCESS;
      break;
    }
    error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
    // What the lost process wrote on its way out (wine's own words) is told, and cleared.
    std::cerr << "[ restarted ] the program, lost by wine as it started (error " << error
              << "); it wrote: " << testing::ReadFile(rows) << "\n";
    // The child inherited this same file object, so its writes moved the shared position. Going
    // back to the start before cutting the file empties it; otherwise the next start's rows would
    // follow the lost one's words.
    SetFilePointer(output.get(), 0, nullptr, FILE_BEGIN);
    SetEndOfFile(output.get());
  }
  // Reached with an error after a failure of another kind at once, or after the third lost start.
  if (error != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot start " << fs::path(program).string() << ": error " << error;
    return;
  }
  CloseHandle(process.hThread);
  process_ = UniqueHandle(process.hProcess);
}

ProgramRun::~ProgramRun() {
  // Waiting matters because TerminateProcess only begins the end: the process may still hold files
  // of the board when it returns.
  if (!process_.valid()) return;
  Terminate();
  static_cast<void>(Wait());
}

bool ProgramRun::Ended() const {
  // A zero timeout only polls. A run that never started counts as ended, so loops that watch it
  // stop.
  return !process_.valid() || WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0;
}

void ProgramRun::Terminate() {
  // On a process that has already ended this fails and its own exit code stays, which lets a
  // caller tell from Wait whether the forced end came in time.
  if (process_.valid()) static_cast<void>(TerminateProcess(process_.get(), kTerminated));
}

DWORD ProgramRun::Wait() {
  // All bits set matches neither success nor kTerminated, so a run that never started cannot pass
  // for either.
  if (!process_.valid()) return ~DWORD{0};
  WaitForSingleObject(process_.get(), INFINITE);
  DWORD code = ~DWORD{0};
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

std::vector<std::string> RowsOf(const fs::path& rows) {
  std::ifstream in(rows, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> OthersIn(const fs::path& folder) {
  std::vector<std::string> others;
  std::error_code error;
  // With an error code, a folder that is missing gives an empty list instead of an exception.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name != "FILES.BBS") others.push_back(name);
  }
  return others;
}

void SpinUntil(std::chrono::steady_clock::time_point moment) {
  while (std::chrono::steady_clock::now() < moment) {
  }
}

LargeBoard::LargeBoard(std::size_t bytes, bool linked)
    : linked_(linked), previous_state_(StateVariable()) {
  std::string control;
  for (int k = 0; k < kLists; ++k) {
    std::vector<std::string> lines = testing::ShuffledLines(3000 + k, bytes);
    std::string old = testing::DosText(lines);
    // Lone CRs, which the sorted list ends with CR LF: it is first made longer.
    if (linked_) std::erase(old, '\n');
    old_.push_back(std::move(old));
    // Made from the lines and not from the old bytes, so it has CR LF even where those lost their
    // LFs: 1,000 lines make it 1,000 bytes longer. The lines are moved away here, so the old
    // contents must be built first.
    new_.push_back(testing::DosText(testing::Sorted(std::move(lines))));
    control += "AREA" + std::to_string(k) + " area\r\n";
    testing::WriteFile(List(k), old_.back());
    if (linked_) {
      // The second name lies outside the list's own folder, so OthersIn does not report it as
      // something left behind.
      const fs::path link = path() / ("LINKS\\AREA" + std::to_string(k) + ".BBS");
      fs::create_directories(link.parent_path());
      EXPECT_TRUE(CreateHardLinkW(link.c_str(), List(k).c_str(), nullptr)) << GetLastError();
    }
  }
  testing::WriteFile(path() / "GRENDLIS.CTL", control);
  // Journals that cannot sit beside their lists go to the board's own state folder.
  SetEnvironmentVariableW(L"LOCALAPPDATA", (outside_.path() / "STATE").c_str());
}

LargeBoard::~LargeBoard() {
  SetEnvironmentVariableW(L"LOCALAPPDATA",
                          previous_state_.empty() ? nullptr : previous_state_.c_str());
}

fs::path LargeBoard::Folder(int k) const { return path() / ("AREA" + std::to_string(k)); }
fs::path LargeBoard::List(int k) const { return Folder(k) / "FILES.BBS"; }

std::vector<std::string> LargeBoard::InStateFolder() const {
  const fs::path folder = outside_.path() / "STATE\\Kestrane";
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  return names;
}

DWORD LargeBoard::LinksOf(int k) const {
  const UniqueHandle list(CreateFileW(List(k).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  // Replacing the list by a rename would leave its name on a file with one link, while a rewrite
  // in place keeps two. A failure gives 0.
  return list.valid() && GetFileInformationByHandle(list.get(), &info) ? info.nNumberOfLinks : 0;
}

fs::path LargeBoard::RowsFile(const std::string& name) const {
  return outside_.path() / (name + ".rows");
}

void LargeBoard::Restore() const {
  for (int k = 0; k < kLists; ++k) {
    std::error_code ignored;
    // The names are gathered before the first removal, so the folder does not change while it is
    // being read. No run may still be going.
    for (const std::string& name : OthersIn(Folder(k))) fs::remove(Folder(k) / name, ignored);
    if (testing::ReadFile(List(k)) != old_[k]) testing::WriteFile(List(k), old_[k]);
  }
  std::error_code ignored;
  for (const std::string& name : InStateFolder()) {
    fs::remove(outside_.path() / "STATE\\Kestrane" / name, ignored);
  }
}

}  // namespace kestrane::e2e
