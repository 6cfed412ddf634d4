#include "host/text_reader.h"

#include <algorithm>
#include <cstring>

#include "host/failure.h"

namespace kestrane {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';
constexpr char kNul = '\0';

// Finds `c` in [from, to), or returns `to`.
template <typename Char>
Char* Find(Char* from, Char* to, char c) {
  if (from == to) return to;
  auto* hit = std::memchr(from, c, static_cast<std::size_t>(to - from));
  return hit != nullptr ? static_cast<Char*>(hit) : to;
}

// Removes every NUL byte of [begin, end) by moving the rest down; returns the new end. Copies
// whole stretches between NULs, so a file without NULs costs one scan.
char* RemoveNuls(char* begin, char* end) {
  char* out = Find(begin, end, kNul);
  char* in = out;
  while (in != end) {
    ++in;  // past the NUL
    char* next_nul = Find(in, end, kNul);
    const auto stretch = static_cast<std::size_t>(next_nul - in);
    std::memmove(out, in, stretch);
    out += stretch;
    in = next_nul;
  }
  return out;
}

// The number of times `c` occurs in [from, to).
std::size_t Count(const char* from, const char* to, char c) {
  std::size_t count = 0;
  for (const char* hit = Find(from, to, c); hit != to; hit = Find(hit + 1, to, c)) ++count;
  return count;
}

}  // namespace

TextReader::TextReader(std::span<char> bytes) {
  char* const begin = bytes.data();
  char* const file_end = begin + bytes.size();
  char* end = Find(begin, file_end, kCtrlZ);
  const bool more_than_ctrl_z =
      std::find_if(end, file_end, [](char c) { return c != kCtrlZ; }) != file_end;
  if (more_than_ctrl_z) tail_ = {end, static_cast<std::size_t>(file_end - end)};
  end = RemoveNuls(begin, end);
  next_ = begin;
  end_ = end;
  const bool has_cr = Find(next_, end_, kCr) != end_;
  const bool has_lf = Find(next_, end_, kLf) != end_;
  line_end_ = (!has_cr && has_lf) ? LineEnd::kLf : LineEnd::kCrLf;
}

bool TextReader::AtEnd() const { return next_ == end_; }

std::string_view TextReader::ReadLine() {
  if (AtEnd()) {
    throw Failure(FailureNumber::kInputPastEndOfFile, "input past end of file");
  }
  const char* const start = next_;
  const char* stop = end_;   // where the stored bytes end
  const char* after = end_;  // where the next line begins
  if (line_end_ == LineEnd::kLf) {
    stop = Find(start, end_, kLf);
    after = stop == end_ ? end_ : stop + 1;
  } else {
    // A CR right after a stored LF is stored too; any other CR ends the line. Every LF inside
    // the line is a stored one, since a line-ending CR and its LF are never part of a line.
    const char* cr = Find(start, end_, kCr);
    while (cr != end_ && cr != start && cr[-1] == kLf) cr = Find(cr + 1, end_, kCr);
    stop = cr;
    if (cr != end_) {
      after = cr + 1;
      if (after != end_ && *after == kLf) ++after;
    }
  }
  next_ = after;
  const auto length = static_cast<std::size_t>(stop - start);
  if (length > kMaxLineLength) {
    throw Failure(FailureNumber::kIllegalFunctionCall, "line of 32,767 bytes or more");
  }
  return {start, length};
}

std::size_t TextReader::MaxLinesLeft() const {
  if (AtEnd()) return 0;
  const char ender = line_end_ == LineEnd::kLf ? kLf : kCr;
  return Count(next_, end_, ender) + 1;
}

std::vector<std::string_view> ReadAllLines(TextReader& reader) {
  std::vector<std::string_view> lines;
  lines.reserve(reader.MaxLinesLeft());
  lines.push_back(reader.ReadLine());
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  return lines;
}

}  // namespace kestrane
