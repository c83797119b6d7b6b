#include "app/gui_start.h"

#include <unistd.h>

#include <QString>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Qt's own words on the way to a failed start ("could not connect to display", the list of
// plugins) are held back: the user gets the one line instead. They are let through if the
// start succeeds after all.
std::vector<std::pair<QtMsgType, std::string>>* heldBack = nullptr;
QtMessageHandler previousHandler = nullptr;
const char* guardedProgram = "quellpad-updater";

void guardHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    // Qt aborts when this returns; the process ends here instead, before anything is shown.
    std::fprintf(stderr, "%s\n", GuiStartGuard::noDisplayLine(guardedProgram).c_str());
    std::fflush(stderr);
    ::_exit(1);
  }
  if (heldBack != nullptr) {
    heldBack->emplace_back(type, message.toStdString());
  } else if (previousHandler != nullptr) {
    previousHandler(type, context, message);
  }
}

}  // namespace

std::string GuiStartGuard::noDisplayLine(const char* program) {
  return std::string(program) +
         ": no graphical session found (no display to show a window on); in a terminal, use "
         "quellpad-flash instead.";
}

GuiStartGuard::GuiStartGuard(const char* program) {
  guardedProgram = program;
  heldBack = new std::vector<std::pair<QtMsgType, std::string>>;
  previous_ = qInstallMessageHandler(guardHandler);
  previousHandler = previous_;
}

GuiStartGuard::~GuiStartGuard() {
  qInstallMessageHandler(previous_);
  std::vector<std::pair<QtMsgType, std::string>>* messages = heldBack;
  heldBack = nullptr;
  for (const auto& [type, text] : *messages) {
    const QMessageLogContext context;
    if (previous_ != nullptr) {
      previous_(type, context, QString::fromStdString(text));
    } else {
      std::fprintf(stderr, "%s\n", text.c_str());
    }
  }
  delete messages;
}
