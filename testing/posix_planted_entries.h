#pragma once

// Entries planted in a folder a sweep of leftovers goes through: the one it must remove and
// the hostile ones it must leave alone, whatever folder and sweep a test checks.

#include <functional>
#include <string>
#include <vector>

#include "testing/scratch_board.h"

namespace kestrane::testing {

/// One entry planted in a folder, and whether a sweep may remove it.
struct PlantedEntry {
  const char* what;                                    ///< what the entry is, for the trace
  std::string name;                                    ///< its name in the folder
  std::function<void(const std::string& path)> make;   ///< makes it at `path`
  bool removed;                                        ///< true when the sweep removes it
  bool needs_superuser = false;                        ///< true when only root can make it
};

/// Writes a few bytes as the whole file at `path`, as a run ended part-way would leave it.
void PlantFile(const std::string& path);

/// The entries named `leftover_name` (the pattern of the sweep's leftovers): first a plain file
/// of the running user's, which the sweep removes, then what it leaves alone under that name:
/// a pipe, a symbolic link, a file with a second hard link, a folder, another user's file.
std::vector<PlantedEntry> EntriesUnderALeftoversName(const std::string& leftover_name);

/// For each case: makes a fresh scratch board, gives it to `prepare` for the folder to plant
/// in, plants the entry there, gives the board to `sweep`, and expects the folder to hold what
/// it held before, less the entry when the sweep may remove it. Cases that need the superuser
/// are skipped without it.
void ExpectSweepRemovesOnlyLeftovers(
    const std::vector<PlantedEntry>& cases,
    const std::function<std::string(const ScratchBoard& board)>& prepare,
    const std::function<void(const ScratchBoard& board)>& sweep);

}  // namespace kestrane::testing
