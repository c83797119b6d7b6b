// The lines of a --parallel run on a terminal: one per controller, redrawn in place as the
// workers report, with messages printed above them.
#pragma once

#include <string>
#include <vector>

#include "flash/flash_output.h"

namespace flash {

class ParallelBoard {
 public:
  explicit ParallelBoard(Output& output) : output_(output) {}

  // Whether lines are redrawn (a terminal, text for a person); otherwise each controller's
  // end is a line of its own and nothing else is printed.
  bool live() const { return output_.terminal() && !output_.json() && !output_.quiet(); }
  std::size_t add(std::string line);  // a new controller's line; returns its number
  void set(std::size_t line, std::string text);
  // A line above the board, which is drawn again under it.
  void print(const std::string& line);

  // "[#####.....]  50 %"
  static std::string bar(int percent);

 private:
  void redraw();

  Output& output_;
  std::vector<std::string> lines_;
  std::size_t drawn_ = 0;  // lines of the board on screen
};

}  // namespace flash
