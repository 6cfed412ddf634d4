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
const char* Find(const char* from, const char* to, char c) {
  if (from == to) return to;
  const void* hit = std::memchr(from, c, static_cast<std::size_t>(to - from));
  return hit != nullptr ? static_cast<const char*>(hit) : to;
}

// Copies [begin, end) to `out` without its NUL bytes; returns the end of the copy. Copies whole
// stretches between NULs.
char* CopyWithoutNuls(const char* begin, const char* end, char* out) {
  while (begin != end) {
    const char* const nul = Find(begin, end, kNul);
    const auto stretch = static_cast<std::size_t>(nul - begin);
    std::memcpy(out, begin, stretch);
    out += stretch;
    begin = nul == end ? end : nul + 1;
  }
  return out;
}

// The number of line ends in [from, to): every CR, and every LF that does not follow a CR.
// `from` is never the LF of a CR LF, which goes with the line before it.
std::size_t CountLineEnds(const char* from, const char* to) {
  std::size_t count = 0;
  for (const char* cr = Find(from, to, kCr); cr != to; cr = Find(cr + 1, to, kCr)) ++count;
  for (const char* lf = Find(from, to, kLf); lf != to; lf = Find(lf + 1, to, kLf)) {
    if (lf == from || lf[-1] != kCr) ++count;
  }
  return count;
}

}  // namespace

TextReader::TextReader(std::span<const char> bytes) {
  const char* const begin = bytes.data();
  const char* const file_end = begin + bytes.size();
  const char* const mark = Find(begin, file_end, kCtrlZ);
  if (std::find_if(mark, file_end, [](char c) { return c != kCtrlZ; }) != file_end) {
    tail_ = {mark, static_cast<std::size_t>(file_end - mark)};
  }
  next_ = begin;
  end_ = mark;
  if (Find(begin, mark, kNul) != mark) {
    // The file's bytes stay as they were read, for comparing with what would be written.
    without_nuls_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(mark - begin));
    next_ = without_nuls_.get();
    end_ = CopyWithoutNuls(begin, mark, without_nuls_.get());
  }
  next_cr_ = Find(next_, end_, kCr);
  next_lf_ = Find(next_, end_, kLf);
}

bool TextReader::AtEnd() const { return next_ == end_; }

std::string_view TextReader::ReadLine() {
  if (AtEnd()) {
    throw Failure(FailureNumber::kInputPastEndOfFile, "input past end of file");
  }
  const char* const start = next_;
  if (next_cr_ < start) next_cr_ = Find(start, end_, kCr);
  if (next_lf_ < start) next_lf_ = Find(start, end_, kLf);
  const char* const stop = std::min(next_cr_, next_lf_);
  const char* after = stop;
  if (stop != end_) {
    ++after;
    if (*stop == kLf) {
      ++lone_lf_ends_;
    } else {
      ++other_ends_;
      if (after != end_ && *after == kLf) ++after;  // CR LF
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
  return CountLineEnds(next_, end_) + 1;
}

LineEnd TextReader::line_end() const {
  return lone_lf_ends_ > other_ends_ ? LineEnd::kLf : LineEnd::kCrLf;
}

std::vector<std::string_view> ReadAllLines(TextReader& reader) {
  std::vector<std::string_view> lines;
  lines.reserve(reader.MaxLinesLeft());
  lines.push_back(reader.ReadLine());
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  return lines;
}

}  // namespace kestrane
