#include "testing/list_model.h"

#include <algorithm>

namespace kestrane::e2e {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr std::size_t kLongestLine = 32766;

}  // namespace

ModelList ReadByLineRules(std::string_view bytes) {
  std::string text(bytes.substr(0, bytes.find('\x1A')));
  std::erase(text, '\0');
  ModelList list;
  if (text.empty()) return list;
  list.lf_line_ends = text.find(kCr) == std::string::npos && text.find(kLf) != std::string::npos;
  std::string line;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const bool ends_line =
        list.lf_line_ends ? c == kLf : c == kCr && (line.empty() || line.back() != kLf);
    if (!ends_line) {
      line += c;
      continue;
    }
    if (!list.lf_line_ends && at + 1 < text.size() && text[at + 1] == kLf) ++at;
    list.lines.push_back(std::move(line));
    line.clear();
  }
  // Every byte is stored or ends a line: bytes left after the last line end are the last line.
  if (!line.empty()) list.lines.push_back(std::move(line));
  return list;
}

bool OrdersBefore(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < common; ++k) {
    const auto x = static_cast<signed char>(a[k]);
    const auto y = static_cast<signed char>(b[k]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

void SortRuns(std::vector<std::string>& lines) {
  auto run_start = lines.begin();
  for (auto it = lines.begin();; ++it) {
    if (it == lines.end() || it->starts_with('-')) {
      std::sort(run_start, it,
                [](const std::string& a, const std::string& b) { return OrdersBefore(a, b); });
      if (it == lines.end()) return;
      run_start = it + 1;
    }
  }
}

std::string KeptTail(std::string_view bytes) {
  const std::size_t mark = bytes.find('\x1A');
  if (mark == std::string_view::npos) return {};
  if (bytes.find_first_not_of('\x1A', mark) == std::string_view::npos) return {};
  return std::string(bytes.substr(mark));
}

std::optional<std::string> ExpectedList(std::string_view bytes) {
  ModelList list = ReadByLineRules(bytes);
  if (list.lines.empty()) return std::nullopt;
  for (const std::string& line : list.lines) {
    if (line.size() > kLongestLine) return std::nullopt;
  }
  SortRuns(list.lines);
  const std::string_view line_end = list.lf_line_ends ? "\n" : "\r\n";
  std::string written;
  for (const std::string& line : list.lines) {
    written += line;
    written += line_end;
  }
  return written + KeptTail(bytes);
}

}  // namespace kestrane::e2e
