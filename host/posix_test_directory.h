#pragma once

// Helpers for the tests of the POSIX host file layer: a scratch directory, files in it, and a
// forked child to run what must not touch the test process (resource limits, mount namespaces,
// another user).

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/failure.h"

namespace kestrane::test_support {

/// A fresh directory removed with all it holds when the test ends.
class TestDirectory {
 public:
  TestDirectory() {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/kestrane-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;
  ~TestDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  /// The directory's absolute host path.
  const std::string& path() const { return path_; }

  /// The host path of `relative` inside the directory.
  std::string operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
  }

 private:
  std::string path_;
};

/// Goes into a directory for the life of the guard, and back.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) {
    char* previous = getcwd(nullptr, 0);
    if (previous == nullptr) throw std::runtime_error("getcwd failed");
    previous_ = previous;
    std::free(previous);
    if (chdir(path.c_str()) != 0) throw std::runtime_error("cannot go into " + path);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  ~WorkingDirectory() { static_cast<void>(chdir(previous_.c_str())); }

 private:
  std::string previous_;
};

/// Writes `bytes` as the whole contents of the file at `path`, making missing directories.
inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

/// The whole contents of the file at `path`.
inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The names in the directory at `path`.
inline std::set<std::string> NamesIn(const std::string& path) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

/// lstat() of `path`; throws when there is nothing there.
inline struct stat StatOf(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) throw std::runtime_error("nothing at " + path);
  return info;
}

/// The number of the Failure that `action` throws, or 0 when it throws none.
template <class Action>
int FailureNumberOf(Action&& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return static_cast<int>(failure.number());
  }
  return 0;
}

/// Runs `body` in a forked child and gives how it ended: the number of a Failure it threw, 0
/// when it returned, 255 for any other exception (its text on standard error), and 1000 plus
/// the signal when a signal ended it.
inline int InChild(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int code = 0;
    try {
      body();
    } catch (const Failure& failure) {
      code = static_cast<int>(failure.number());
    } catch (const std::exception& other) {
      std::fprintf(stderr, "child: %s\n", other.what());
      code = 255;
    }
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

/// Throws, naming `what` and errno, unless `result` is 0: for set-up steps inside a child.
inline void Require(int result, const std::string& what) {
  if (result != 0) throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace kestrane::test_support

/// Skips the test, saying why, unless it runs as the superuser: only the superuser can give a
/// file to another user, mark a folder immutable or mount a file system, which these cases need
/// to build what stops even it. CI runs the tests as root, so there they always run.
#define KESTRANE_SKIP_UNLESS_SUPERUSER() \
  if (geteuid() != 0)                    \
  GTEST_SKIP() << "needs the superuser to build this case; run the tests as root to include it"
