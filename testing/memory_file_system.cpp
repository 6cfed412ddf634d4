/*
 * Keeps each file as a string in a map keyed by board path. Read hands out a copy that carries the
 * map key as its host path, and Replace uses that path to choose the entry it overwrites.
 */
#include "testing/memory_file_system.h"

#include <cstring>
#include <memory>

#include "host/failure.h"
#include "host/text_writer.h"

namespace kestrane::testing {

void MemoryFileSystem::Put(std::string_view board_path, std::string_view bytes) {
  files_[std::string(board_path)] = std::string(bytes);
}

std::string MemoryFileSystem::Bytes(std::string_view board_path) const {
  const auto found = files_.find(board_path);
  return found == files_.end() ? std::string() : found->second;
}

LoadedFile MemoryFileSystem::Read(std::string_view board_path,
                                  const std::function<void()>& opened) {
  const auto found = files_.find(board_path);
  if (found == files_.end()) {
    throw Failure(FailureNumber::kFileNotFound, "no file " + std::string(board_path));
  }
  // Called only once the file is found, so a missing file throws without it.
  opened();
  LoadedFile file;
  file.host_path = found->first;
  file.size = found->second.size();
  file.bytes = FileBytes(file.size);
  // memcpy needs valid pointers even for zero bytes, so an empty file skips it.
  if (file.size != 0) std::memcpy(file.bytes.get(), found->second.data(), file.size);
  file.stamp.size = file.size;
  return file;
}

void MemoryFileSystem::Replace(const LoadedFile& original, const ListContents& contents) {
  files_[original.host_path] = WrittenBytes(contents);
  ++replaces_;
}

}  // namespace kestrane::testing
