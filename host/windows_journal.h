#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "host/journal_record.h"
#include "host/windows_list_lock.h"

namespace kestrane {

/// The identity of the open file `file`: its volume and file index, and on FAT, whose file
/// indexes are given again to later files, its creation time. Throws Failure (naming `path`).
FileIdentity IdentityOf(HANDLE file, const std::wstring& path);

/// The path of the journal beside the list at `list_path` (the list's full path): a hidden
/// name of that list alone in its folder.
std::wstring JournalBeside(const std::wstring& list_path);

/// The path of the list's journal in the user's state folder (%LOCALAPPDATA%\Kestrane);
/// empty when the user has none.
std::wstring JournalInStateFolder(const std::wstring& list_path);

/// The journal of a list rewritten in place, whole on disk and locked for as long as the object
/// holds it.
class WindowsJournal {
 public:
  /// Writes `record`'s journal: under a new file's name, flushed, then renamed into place
  /// through the disk's cache, beside the list when its folder takes a new file there,
  /// otherwise in the user's state folder. Throws Failure, leaving nothing behind, when neither
  /// can be had.
  static WindowsJournal Write(const JournalRecord& record);

  /// Ends the journal's life. A journal that cannot be removed is left for the next run.
  void Remove();

 private:
  explicit WindowsJournal(std::unique_ptr<WindowsListLock> file) : file_(std::move(file)) {}

  std::unique_ptr<WindowsListLock> file_;
};

/// Puts `record`'s old contents back into the list open for writing as `list`, whose bytes are
/// now `list_bytes`: only stretches that differ are written, an addition beyond the reserved
/// length is kept right after the old contents, the list is cut to that length and flushed. Throws Failure (naming `path`).
void PutBackOldContents(HANDLE list, const JournalRecord& record, std::string_view list_bytes,
                        const std::wstring& path);

/// Settles the journals of the list at `list_path` (its full path), open for reading and locked
/// as `list`, before its bytes are read: an interrupted rewrite is put back to the old
/// contents (an addition kept), a list whole old or whole new keeps its bytes, and the journal
/// goes. Throws Failure 75 (its text the reason) when the list must be left alone: a journal
/// that is not a file of the user's own, is torn, another process holds, or whose list was
/// changed since.
void SettleJournals(const std::wstring& list_path, HANDLE list);

/// Removes the journals (beside it and in the state folder) of the list at `list_path` (its
/// folder's full path and its name as the board spells it), which is gone, when they are
/// trusted, name that list and were written on the volume `folder_volume` that its folder is
/// on now (a drive letter that names another disk keeps them). Never throws.
void ForgetJournalsOfGoneList(const std::wstring& list_path, DWORD folder_volume);

/// Removes the journals of the list at `list_path` (its full path) that a run ended while it
/// was writing them, still under their temporary names (SweepNewFilesOf). Never throws.
void SweepTornJournals(const std::wstring& list_path);

/// Removes from the user's state folder the journals a run was ended while it wrote them, still
/// under their temporary names (NewFilePath of a journal's name there), whatever lists they were written for,
/// each proven left over as a new file beside a list is (SweepFolder): such a journal was never
/// whole, so it is never acted on, and a writer at work holds it open without sharing writing.
/// Journals under their own names stay for the runs that visit their lists. Never waits and
/// never fails.
void SweepStateFolder();

/// True when the list at `list_path` has a journal beside it or in the state folder. Reads
/// only.
bool HasJournal(const std::wstring& list_path);

}  // namespace kestrane
