#include "app/list_pass.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/board_paths.h"
#include "app/palette.h"
#include "host/failure.h"
#include "host/text_reader.h"
#include "host/text_writer.h"
#include "sort/description_sort.h"

namespace kestrane {

namespace {

constexpr int kCounterEndColumn = 65;

bool IsSeparator(Line line) { return line.starts_with('-'); }

/// The counter text for line `number`: the cursor moved left one column per digit, then the
/// number with at least four digits, so it always ends just before the cursor's column.
class Counter {
 public:
  std::string_view Text(std::size_t number) {
    char digits[24];
    char* const end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    const auto written = static_cast<std::size_t>(end - digits);
    const std::size_t zeros = written < 4 ? 4 - written : 0;
    char* out = std::fill_n(text_, zeros + written, static_cast<char>(Console::kCursorLeft));
    out = std::fill_n(out, zeros, '0');
    out = std::copy(digits, end, out);
    return {text_, static_cast<std::size_t>(out - text_)};
  }

 private:
  char text_[48];
};

/// Shows the running counter. On a watched screen every value is printed. On a screen nobody
/// watches a value is printed only when it can still be seen: each value is written over the
/// one before in the same columns, so the screen ends exactly as if every value had been
/// printed when the first value of each width and the last before other output are. A value
/// of more than eight digits needs more columns than the line-fit rule leaves right of the
/// counter (it moves to the next row), so from there on every value is printed again.
class CounterDisplay {
 public:
  explicit CounterDisplay(Console& console) : console_(console), every_(console.watched()) {}

  /// The counter now stands at `number` (1 or more).
  void Show(std::size_t number) {
    if (every_ || number >= next_width_at_) {
      Print(number);
      return;
    }
    pending_ = number;
  }

  /// Prints the value last given, if it was held back: before anything else is printed.
  void Flush() {
    if (pending_ != 0) Print(pending_);
  }

 private:
  static constexpr std::size_t kWidestHeld = 100'000'000;  // the first value of nine digits

  void Print(std::size_t number) {
    console_.Print(counter_.Text(number));
    pending_ = 0;
    if (number >= kWidestHeld) {
      every_ = true;
      return;
    }
    // Values below 10,000 all show four digits.
    while (next_width_at_ <= number || next_width_at_ < 10'000) next_width_at_ *= 10;
  }

  Console& console_;
  bool every_;
  Counter counter_;
  std::size_t next_width_at_ = 1;  // the first value wider than the last one printed
  std::size_t pending_ = 0;        // a value not yet printed, or 0
};

void ShowProgressText(Console& console, std::string_view directory) {
  console.SetColour(colour::kLightCyan);
  console.Print("\xFE Opening ");
  console.SetColour(colour::kYellow);
  console.Print(DisplayDirectory(directory));
  console.Print(DisplayListName(directory));
  console.SetColour(colour::kLightCyan);
  console.Print(" for sorting... ");
}

bool SortRun(std::span<Line> run, const SortSettings& settings, const SortOptions& options) {
  if (settings.keep_descriptions) {
    return SortLinesKeepingDescriptions(run, settings.direction, options, settings.order);
  }
  return SortLines(run, settings.direction, options, settings.order);
}

enum class Interruption { kNone, kEnter, kEscape };

/// Takes the next key, if any: Enter and Escape interrupt the pass, other keys do nothing.
Interruption PollInterruption(Console& console) {
  if (const auto key = console.PollKey()) {
    if (key->character == kEscapeKey) return Interruption::kEscape;
    if (key->character == kEnterKey) return Interruption::kEnter;
  }
  return Interruption::kNone;
}

/// Walks the lines once, polling the keyboard and showing the counter at every line, and sorts
/// each run of entry lines when its last line is passed.
Interruption SortRuns(std::span<Line> lines, const SortSettings& settings, Console& console) {
  console.MoveToColumn(kCounterEndColumn);
  console.SetColour(colour::kYellow);
  console.StartPass();
  CounterDisplay counter(console);
  // A long sort keeps reading the keys, so a key pressed while it runs counts for this list;
  // the screen shows the whole count while it waits.
  Interruption interruption = Interruption::kNone;
  bool shown = false;
  SortOptions options;
  options.threads = settings.threads;
  options.stop = [&] {
    if (!shown) {
      counter.Flush();
      console.Show();
      shown = true;
    }
    interruption = PollInterruption(console);
    return interruption != Interruption::kNone;
  };
  std::size_t run_start = 0;
  std::size_t run_length = 0;
  for (std::size_t p = 0; p < lines.size(); ++p) {
    interruption = PollInterruption(console);
    if (interruption != Interruption::kNone) {
      counter.Flush();
      return interruption;
    }
    counter.Show(p + 1);
    ++run_length;
    const bool last = p + 1 == lines.size();
    if (IsSeparator(lines[p])) {
      run_length = 0;
      run_start = p + 1;
    } else if (last || IsSeparator(lines[p + 1])) {
      shown = false;
      if (!SortRun(lines.subspan(run_start, run_length), settings, options)) {
        counter.Flush();
        return interruption;
      }
    }
  }
  counter.Flush();
  return Interruption::kNone;
}

/// The rest of a list's pass once it is loaded: the lines read and sorted, then the list
/// written back or, when checking, compared with what would be written.
PassResult SortAndWrite(std::string_view directory, const PassSettings& settings, LoadedFile& list,
                        Console& console, FileSystem& files, Stage& stage, RunNotes& notes) {
  TextReader reader(list.contents());
  std::vector<Line> lines = ReadAllLines(reader);

  const std::string shown_list =
      DisplayDirectory(directory) + std::string(DisplayListName(directory));
  const auto aborted = [&](std::string_view text) {
    console.SetColour(colour::kLightRed);
    console.PrintLine(text);
    console.SetColour(colour::kBrightWhite);
    notes.Line(shown_list + std::string(text));
  };
  switch (SortRuns(lines, settings.sort, console)) {
    case Interruption::kEscape:
      aborted(" All Aborted");
      return PassResult::kStopAll;
    case Interruption::kEnter:
      aborted(" File Aborted");
      return PassResult::kSkipped;
    case Interruption::kNone:
      break;
  }

  const ListContents contents{lines, reader.line_end(), reader.tail()};
  if (settings.check) {
    // Reading leaves the file's bytes as they were, so they are what writing would replace.
    // A list whose rewrite in place was cut short changes when the next run settles it.
    if (WritesExactly(contents, list.contents()) &&
        !files.HasUnsettledRewrite(ListPathOf(directory))) {
      console.SetColour(colour::kLightGreen);
      console.PrintLine(" In order");
      return PassResult::kInOrder;
    }
    console.SetColour(colour::kYellow);
    console.PrintLine(" Would change");
    notes.Line(shown_list);
    return PassResult::kWouldChange;
  }

  console.SetColour(colour::kLightRed);
  console.Print(" Writing ");
  stage = Stage::kWritingList;
  files.Replace(list, contents);
  console.SetColour(colour::kLightGreen);
  console.PrintLine("Done");
  return PassResult::kWritten;
}

}  // namespace

PassResult RunListPass(std::string_view directory, const PassSettings& settings, Console& console,
                       FileSystem& files, Stage& stage, RunNotes& notes) {
  stage = Stage::kReadingList;
  const std::string list_path = ListPathOf(directory);
  // A check writes nothing, and removes nothing either.
  if (!settings.check) files.SweepLeftovers(list_path);
  std::optional<LoadedFile> list;
  try {
    // A check settles nothing: it reads the list as it is, a rewrite cut short and all.
    const auto opened = [&] { ShowProgressText(console, directory); };
    list.emplace(settings.check ? files.Read(list_path, opened)
                                : files.ReadList(list_path, opened));
  } catch (Failure& failure) {
    failure.SetPathIfNone(files.HostPathOf(list_path));
    throw;
  }
  try {
    return SortAndWrite(directory, settings, *list, console, files, stage, notes);
  } catch (Failure& failure) {
    if (failure.number() == FailureNumber::kInputPastEndOfFile) {
      throw Failure::About(failure.number(), list->host_path, "empty: nothing to sort");
    }
    failure.SetPathIfNone(list->host_path);
    throw;
  } catch (const std::bad_alloc&) {
    throw Failure::About(FailureNumber::kOutOfMemory, list->host_path, "out of memory");
  }
}

}  // namespace kestrane
