#pragma once

// A file system held in memory, for driving the list pass and the walk without a disk.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "host/file_system.h"

namespace kestrane::testing {

/// Files by their board path, spelled exactly as the program asks for them. Reading a missing
/// file is Failure 53; a replace stores the written form of the new contents.
class MemoryFileSystem : public FileSystem {
 public:
  /// Sets the whole contents of the file at `board_path`.
  void Put(std::string_view board_path, std::string_view bytes);

  /// The contents of the file at `board_path`, empty when there is none.
  std::string Bytes(std::string_view board_path) const;

  /// How many replaces were made.
  int replaces() const { return replaces_; }

  /// Gives a copy of the file's bytes, calling `opened` first.
  LoadedFile Read(std::string_view board_path, const std::function<void()>& opened) override;
  using FileSystem::Read;

  /// Stores the written form of `contents` as the file's bytes.
  void Replace(const LoadedFile& original, const ListContents& contents) override;

 private:
  std::map<std::string, std::string, std::less<>> files_;
  int replaces_ = 0;
};

}  // namespace kestrane::testing
