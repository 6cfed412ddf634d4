/*
 * Carries results from a forked child back to the test through a pipe. InChild runs the body in
 * the child, which sends its encoded ChildReport and exits with a code; the parent reads to the
 * end of the pipe, waits for the child and decodes what arrived. Require and
 * EnterPrivateMountNamespace report trouble by throwing std::runtime_error, which InChild turns
 * into code 255.
 */
#include "testing/posix_process.h"

#include <fcntl.h>
#include <sys/wait.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "host/failure.h"

namespace kestrane::testing {
namespace {

// Each text is sent as its length in digits, a colon, and its bytes.
void AppendText(std::string& bytes, std::string_view text) {
  bytes += std::to_string(text.size());
  bytes += ':';
  bytes += text;
}

// Takes the text at the front and moves the view past it: "3:abc0:" gives "abc" and leaves "0:".
// The length decides where a text ends, so it may hold colons itself.
std::string TakeText(std::string_view& bytes) {
  const std::size_t colon = bytes.find(':');
  if (colon == std::string_view::npos) throw std::runtime_error("the child's report was cut short");
  std::size_t size = 0;
  const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + colon, size);
  // Comparing the size with what remains, instead of adding it to the colon's position, keeps a
  // huge length from wrapping round.
  if (error != std::errc{} || end != bytes.data() + colon || bytes.size() - colon - 1 < size) {
    throw std::runtime_error("the child's report was cut short");
  }
  std::string text(bytes.substr(colon + 1, size));
  bytes.remove_prefix(colon + 1 + size);
  return text;
}

// write may take only part of the bytes, so the rest is offered again. An error other than an
// interruption ends the attempt quietly, and the reader gets a short or empty report.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string ReadAll(int fd) {
  std::string bytes;
  char block[4096];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(block, static_cast<std::size_t>(got));
  }
}

}  // namespace

void ChildReport::Set(const std::string& name, std::string text) { texts_[name] = std::move(text); }

void ChildReport::Set(const std::string& name, long long number) {
  texts_[name] = std::to_string(number);
}

const std::string& ChildReport::Text(const std::string& name) const {
  const auto found = texts_.find(name);
  if (found == texts_.end()) throw std::out_of_range("the child reported no " + name);
  return found->second;
}

long long ChildReport::Number(const std::string& name) const {
  const std::string& text = Text(name);
  long long number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be the number: "12x" parses as 12 but stops before the end, and throws.
  if (error != std::errc{} || end != text.data() + text.size()) {
    throw std::runtime_error("the child reported no number as " + name + ": " + text);
  }
  return number;
}

std::string ChildReport::Encoded() const {
  std::string bytes;
  // The error goes first even when empty, as "0:", so a report that was sent is never zero bytes
  // long.
  AppendText(bytes, error_);
  for (const auto& [name, text] : texts_) {
    AppendText(bytes, name);
    AppendText(bytes, text);
  }
  return bytes;
}

ChildReport ChildReport::Decoded(std::string_view bytes) {
  ChildReport report;
  report.error_ = TakeText(bytes);
  while (!bytes.empty()) {
    // The name is taken in a statement of its own because an assignment evaluates its right side
    // first, which would read the value before the name.
    std::string name = TakeText(bytes);
    report.texts_[std::move(name)] = TakeText(bytes);
  }
  return report;
}

int InChild(const std::function<void(ChildReport&)>& body, ChildReport& report) {
  int pipe_ends[2];
  // Closed on exec, so that programs the body starts do not hold the report open.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Text still buffered would be copied into the child and printed twice, since the child flushes
  // too.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    close(pipe_ends[0]);
    ChildReport found;
    int code = 0;
    try {
      body(found);
    } catch (const Failure& failure) {
      code = static_cast<int>(failure.number());
      found.set_error(failure.what());
    } catch (const std::exception& other) {
      std::fprintf(stderr, "child: %s\n", other.what());
      code = 255;
      found.set_error(other.what());
    }
    WriteAll(pipe_ends[1], found.Encoded());
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors inherited from the test process, and
    // stdio's flush with them, hence the explicit flush above.
    _exit(code);
  }
  // While the parent holds its own write end open, ReadAll would never reach the end of the pipe.
  close(pipe_ends[1]);
  // Reading comes before waiting: a report larger than the pipe's buffer blocks the child until
  // someone reads, and waitpid would then never return.
  const std::string bytes = ReadAll(pipe_ends[0]);
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  report = bytes.empty() ? ChildReport{} : ChildReport::Decoded(bytes);
  // Exit codes stop at 255, so the two kinds of ending cannot meet: a child killed by signal 9
  // gives 1009.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

int InChild(const std::function<void()>& body) {
  ChildReport unused;
  return InChild([&](ChildReport&) { body(); }, unused);
}

#ifdef __linux__
void EnterPrivateMountNamespace() {
  // The order matters: making the mounts private before unshare would change the namespace shared
  // with other processes. Without the second step, mounts copied as shared would still pass new
  // mounts on to it.
  Require(unshare(CLONE_NEWNS), "unshare a mount namespace");
  Require(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "make / private");
}
#endif

void Require(int result, const std::string& what) {
  if (result != 0) throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool RunningAsRoot() { return geteuid() == 0; }

}  // namespace kestrane::testing
