#include "testing/scratch_board.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "testing/immutable.h"

namespace kestrane::testing {

namespace fs = std::filesystem;

namespace {

// Tests run side by side in several processes: a random name, taken only if it is new.
fs::path NewFolder() {
  std::random_device random;
  for (;;) {
    fs::path path = fs::temp_directory_path() /
                    ("kestrane-test-" + std::to_string(random()) + "-" + std::to_string(random()));
    if (fs::create_directory(path)) return path;
  }
}

// Gives the owner every right on `path` again and clears its immutable flag, so that it can go.
void MakeRemovable(const fs::path& path) {
  std::error_code ignored;
  SetAttribute(path, FileAttribute::kImmutable, false);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
}

}  // namespace

ScratchBoard::ScratchBoard(BoardPlace place) : path_(NewFolder()) {
  if (place == BoardPlace::kCurrentDirectory) {
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
}

ScratchBoard::~ScratchBoard() {
  std::error_code ignored;
  if (!previous_.empty()) fs::current_path(previous_, ignored);
  MakeRemovable(path_);
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // A link is removed as it is; what it points to is left alone.
    if (!it->is_symlink(ignored)) MakeRemovable(it->path());
  }
  fs::remove_all(path_, ignored);
}

void ScratchBoard::Write(std::string_view relative, std::string_view bytes) const {
  WriteFile(path_ / relative, bytes);
}

std::string ScratchBoard::Read(std::string_view relative) const {
  return ReadFile(path_ / relative);
}

std::vector<std::string> ScratchBoard::Names(std::string_view relative) const {
  return NamesIn(path_ / relative);
}

WorkingDirectory::WorkingDirectory(const fs::path& path) : previous_(fs::current_path()) {
  fs::current_path(path);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  // Read to the end rather than by the size: the kernel's own files claim a size of 0.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

std::vector<std::string> NamesIn(const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kestrane::testing
