// Starting the GUI where there may be no graphical session (a terminal over ssh, a
// container, a DISPLAY that names no server).
//
// Qt ends such a start with abort() and a hint to reinstall the application. While a guard
// is alive, a platform that cannot start instead ends the program with exit status 1 and one
// line that says so and names the terminal tool.
#pragma once

#include <QtGlobal>
#include <string>

class GuiStartGuard {
 public:
  // `program` begins the line (the updater, or the demo built from the same window).
  explicit GuiStartGuard(const char* program = "quellpad-updater");
  // Lets the warnings that Qt gave on the way out: the GUI is up.
  ~GuiStartGuard();
  GuiStartGuard(const GuiStartGuard&) = delete;
  GuiStartGuard& operator=(const GuiStartGuard&) = delete;

  // The line printed when no window can be shown, for `program`.
  static std::string noDisplayLine(const char* program = "quellpad-updater");

 private:
  QtMessageHandler previous_;
};
