/*
 * Works out the expected bytes of a sorted list from its input bytes alone. ExpectedList drives
 * the steps: ReadByLineRules splits what precedes the first Ctrl-Z, SortRuns orders the lines in
 * place, and the joined lines are followed by KeptTail's bytes unchanged. ShuffledLines makes
 * repeatable input, and Sorted orders whole lines by the same OrdersBefore comparison.
 */
#include "testing/list_model.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace kestrane::testing {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr std::size_t kLongestLine = 32766;

}  // namespace

ModelList ReadByLineRules(std::string_view bytes) {
  std::string text(bytes.substr(0, bytes.find('\x1A')));
  // Dropping NULs before the split lets CR NUL LF read as one CR LF, not as two line ends.
  std::erase(text, '\0');
  ModelList list;
  std::size_t lone_lfs = 0;
  std::size_t other_ends = 0;
  std::string line;
  bool in_line = false;  // bytes of a line not yet ended were seen
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c != kCr && c != kLf) {
      line += c;
      in_line = true;
      continue;
    }
    if (c == kLf) {
      ++lone_lfs;
    } else {
      ++other_ends;
      // Steps over the LF of a pair so that it is not counted as a lone one. "A\r\nB\n" counts one
      // of each, and a tie keeps CR LF.
      if (at + 1 < text.size() && text[at + 1] == kLf) ++at;
    }
    list.lines.push_back(std::move(line));
    line.clear();
    in_line = false;
  }
  // A final line end leaves in_line false, so "A\r\n" gives one line, not a second, empty one.
  if (in_line) list.lines.push_back(std::move(line));
  list.lf_line_ends = lone_lfs > other_ends;
  return list;
}

bool OrdersBefore(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < common; ++k) {
    // Whether plain char is signed depends on the platform; the cast makes 0x80 count as -128
    // everywhere, before 'A' at 65.
    const auto x = static_cast<signed char>(a[k]);
    const auto y = static_cast<signed char>(b[k]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

namespace {

bool IsDescription(const std::string& line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// Sorts one run, whole lines or blocks of lines, by their first lines.
void SortRun(std::vector<std::string>::iterator begin, std::vector<std::string>::iterator end,
             ModelSort how) {
  const auto before = [how](const std::string& a, const std::string& b) {
    // Descending swaps the arguments instead of negating the result, so equal lines still compare
    // false both ways, as std::sort requires.
    return how.descending ? OrdersBefore(b, a) : OrdersBefore(a, b);
  };
  if (!how.keep_descriptions) {
    // Stability does not matter here: lines that compare equal have the same bytes.
    std::sort(begin, end, before);
    return;
  }
  // Skipping the leading descriptions makes the first line seen below open a block, so
  // blocks.back() never meets an empty vector.
  begin = std::find_if_not(begin, end, IsDescription);
  std::vector<std::vector<std::string>> blocks;
  for (auto it = begin; it != end; ++it) {
    if (!IsDescription(*it)) blocks.emplace_back();
    blocks.back().push_back(*it);
  }
  std::stable_sort(blocks.begin(), blocks.end(),
                   [&](const auto& a, const auto& b) { return before(a.front(), b.front()); });
  for (const auto& block : blocks) begin = std::copy(block.begin(), block.end(), begin);
}

}  // namespace

void SortRuns(std::vector<std::string>& lines, ModelSort how) {
  auto run_start = lines.begin();
  for (auto it = lines.begin();; ++it) {
    // The end test comes first so that the end iterator is not dereferenced; it also sorts the
    // last run, which no separator closes.
    if (it == lines.end() || it->starts_with('-')) {
      SortRun(run_start, it, how);
      if (it == lines.end()) return;
      run_start = it + 1;
    }
  }
}

std::string KeptTail(std::string_view bytes) {
  const std::size_t mark = bytes.find('\x1A');
  if (mark == std::string_view::npos) return {};
  // "A\x1A\x1A" keeps nothing, while "A\x1A\x1AB" keeps "\x1A\x1AB".
  if (bytes.find_first_not_of('\x1A', mark) == std::string_view::npos) return {};
  return std::string(bytes.substr(mark));
}

std::optional<std::string> ExpectedList(std::string_view bytes, ModelSort how) {
  ModelList list = ReadByLineRules(bytes);
  if (list.lines.empty()) return std::nullopt;
  for (const std::string& line : list.lines) {
    if (line.size() > kLongestLine) return std::nullopt;
  }
  SortRuns(list.lines, how);
  const std::string_view line_end = list.lf_line_ends ? "\n" : "\r\n";
  std::string written;
  for (const std::string& line : list.lines) {
    written += line;
    written += line_end;
  }
  return written + KeptTail(bytes);
}

std::vector<std::string> ShuffledLines(std::uint64_t seed, std::size_t total_bytes) {
  std::mt19937_64 random(seed);
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  while (bytes < total_bytes) {
    char name[16];
    // The shift leaves 32 bits, which always fit eight hex digits.
    std::snprintf(name, sizeof name, "%08llX", static_cast<unsigned long long>(random() >> 32));
    std::string line = std::string(name) + ".ZIP  ";
    // Plain remainders of the engine's values give the same lines with every standard library,
    // which the standard distributions do not promise.
    const std::size_t words = 3 + random() % 8;
    for (std::size_t w = 0; w < words; ++w) {
      for (std::size_t k = 3 + random() % 6; k > 0; --k) {
        line += static_cast<char>('a' + random() % 26);
      }
      line += ' ';
    }
    line.pop_back();
    bytes += line.size() + 2;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end(),
            [](const std::string& a, const std::string& b) { return OrdersBefore(a, b); });
  return lines;
}

}  // namespace kestrane::testing
