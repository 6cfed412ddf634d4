#pragma once

// Scratch folders for tests, and the files in them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::testing {

/// Where a scratch board stands while it lives.
enum class BoardPlace {
  kAside,             ///< the current directory stays as it is
  kCurrentDirectory,  ///< the board is the current directory, and the old one comes back after
};

/// A fresh folder under the temporary directory, with a name no test running beside it shares,
/// removed with all it holds when it goes. Write rights are given back and immutable flags
/// cleared first, so that a test that stopped half-way leaves nothing behind.
class ScratchBoard {
 public:
  /// Makes the folder; throws when it cannot.
  explicit ScratchBoard(BoardPlace place = BoardPlace::kAside);
  ~ScratchBoard();
  ScratchBoard(const ScratchBoard&) = delete;
  ScratchBoard& operator=(const ScratchBoard&) = delete;

  /// The folder's absolute path.
  const std::filesystem::path& path() const { return path_; }
  /// The path of `relative` inside the folder.
  std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

  /// Writes `bytes` as the whole file at `relative`, making missing folders.
  void Write(std::string_view relative, std::string_view bytes) const;
  /// The bytes of the file at `relative`; throws when it cannot be read.
  std::string Read(std::string_view relative) const;
  /// The names in the folder at `relative` (the board itself when empty), in byte order.
  std::vector<std::string> Names(std::string_view relative = {}) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;  // the current directory to go back to; empty: stayed
};

/// Goes into a folder for the life of the guard, and back.
class WorkingDirectory {
 public:
  /// Makes `path` the current directory; throws when it cannot.
  explicit WorkingDirectory(const std::filesystem::path& path);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

/// Writes `bytes` as the whole contents of the file at `path`, making missing folders.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

/// The whole contents of the file at `path`; throws when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

/// The names in the folder at `path`, hidden ones too, in byte order.
std::vector<std::string> NamesIn(const std::filesystem::path& path);

}  // namespace kestrane::testing
