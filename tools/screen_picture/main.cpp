// Draws the screen of a Kestrane run on a board as an SVG picture:
//   screen_picture BOARD_FOLDER OUTPUT.svg
// The board is copied to a temporary folder first and sorted there, so the board itself stays
// as it is and the picture is the same on every run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/walk.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/recording_backend.h"
#include "host/file_system.h"
#include "tools/screen_picture/screen_svg.h"

namespace {

namespace fs = std::filesystem;
using kestrane::Row;

// A copy of a board in a new temporary folder, which is the current directory while it lives.
class BoardCopy {
 public:
  explicit BoardCopy(const fs::path& board) : previous_(fs::current_path()) {
    std::random_device random;
    do {
      path_ = fs::temp_directory_path() / ("kestrane-screen-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
    fs::copy(board, path_, fs::copy_options::recursive);
    fs::current_path(path_);
  }
  ~BoardCopy() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
  }
  BoardCopy(const BoardCopy&) = delete;
  BoardCopy& operator=(const BoardCopy&) = delete;

 private:
  fs::path previous_;
  fs::path path_;
};

// A row showing `text` in light grey, the terminal's own colour.
Row TextRow(std::string_view text) {
  Row row{};
  for (std::size_t column = 0; column < text.size() && column < row.size(); ++column) {
    row[column].glyph = static_cast<std::uint8_t>(text[column]);
  }
  return row;
}

bool IsBlank(const Row& row) {
  for (const kestrane::Cell& cell : row) {
    if (cell.glyph != ' ') return false;
  }
  return true;
}

// The rows of a run on `board` with no key pressed, after the shell prompt that started it.
std::vector<Row> RecordRun(const fs::path& board, int& status) {
  const BoardCopy copy(board);
  kestrane::RecordingBackend screen;
  kestrane::NoKeyboard keyboard;
  kestrane::Console console(screen, keyboard);
  const auto files = kestrane::OpenHostFileSystem();
  status = kestrane::WalkBoard("", console, *files);
  console.Finish();

  std::vector<Row> rows{TextRow("$ kestrane")};
  rows.insert(rows.end(), screen.rows().begin(), screen.rows().end());
  // The cursor ends on a fresh row below the last text; the picture stops at the text.
  while (rows.size() > 1 && IsBlank(rows.back())) rows.pop_back();
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: screen_picture BOARD_FOLDER OUTPUT.svg\n", stderr);
    return 2;
  }
  try {
    const fs::path board = fs::absolute(argv[1]);
    const fs::path output = fs::absolute(argv[2]);
    int status = 0;
    const std::string svg = kestrane::ScreenSvg(RecordRun(board, status));
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << svg;
    out.close();
    if (!out) {
      std::fprintf(stderr, "screen_picture: cannot write %s\n", output.string().c_str());
      return 1;
    }
    std::printf("screen_picture: %s drawn (kestrane ended with status %d)\n",
                output.string().c_str(), status);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "screen_picture: %s\n", error.what());
    return 1;
  }
}
