/*
 * Draws a block of lines on a terminal and rewrites all of it whenever one of them changes. drawn_
 * ties the calls together: it is the number of lines the last redraw left above the cursor, and so
 * how far the next one moves up.
 */
#include "flash/parallel_board.h"

#include <algorithm>

namespace flash {
namespace {

constexpr int kBarWidth = 20;

}  // namespace

std::string ParallelBoard::bar(int percent) {
  // 50 fills 50 * 20 / 100 = 10 cells and 99 fills 19, so only 100 shows a full bar. The clamp
  // also keeps the repeat counts below from going negative.
  percent = std::clamp(percent, 0, 100);
  const int filled = percent * kBarWidth / 100;
  const std::string number = std::to_string(percent);
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " +
         std::string(3 - number.size(), ' ') + number + " %";
}

std::size_t ParallelBoard::add(std::string line) {
  lines_.push_back(std::move(line));
  if (live()) redraw();
  return lines_.size() - 1;
}

void ParallelBoard::set(std::size_t line, std::string text) {
  if (line >= lines_.size() || lines_[line] == text) return;
  lines_[line] = std::move(text);
  if (live()) redraw();
}

void ParallelBoard::print(const std::string& line) {
  if (!live()) {
    if (!output_.json() && !output_.quiet()) output_.passOn(line);
    return;
  }
  // Up to the board's first line, wipe the board, the line, then the board again below it.
  if (drawn_ > 0) output_.write("\x1b[" + std::to_string(drawn_) + "F\x1b[J");
  output_.write(line + "\n");
  drawn_ = 0;
  redraw();
}

void ParallelBoard::redraw() {
  std::string text;
  if (drawn_ > 0) text += "\x1b[" + std::to_string(drawn_) + "F";
  for (const std::string& line : lines_) text += "\x1b[2K" + line + "\n";
  output_.write(text);
  drawn_ = lines_.size();
}

}  // namespace flash
