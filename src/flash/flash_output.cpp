#include "flash/flash_output.h"

#include <QJsonDocument>
#include <algorithm>

namespace flash {
namespace {

constexpr int kBarWidth = 40;

}  // namespace

Output::Output(bool json, Streams streams) : json_(json), streams_(std::move(streams)) {}

void Output::printLine(const std::string& line) {
  if (barShown_) {
    streams_.out("\n");
    barShown_ = false;
  }
  streams_.out(line + "\n");
}

void Output::event(const QString& name, QJsonObject fields, const std::string& line) {
  if (json_) {
    fields.insert("event", name);
    printLine(QJsonDocument(fields).toJson(QJsonDocument::Compact).toStdString());
  } else if (!line.empty()) {
    printLine(line);
  }
}

void Output::note(const std::string& line) {
  if (!json_) printLine(line);
}

void Output::error(const std::string& message, QJsonObject fields) {
  if (barShown_) {  // the bar's line would otherwise run on into the message
    streams_.out("\n");
    barShown_ = false;
  }
  streams_.err("quellpad-flash: " + message + "\n");
  if (json_) {
    fields.insert("message", QString::fromStdString(message));
    event("error", fields, {});
  }
}

void Output::progress(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  if (streams_.terminal && !json_) {
    drawBar(percent);
    return;
  }
  if (oneLinePerRun_ && !json_) return;
  // Each tenth once, in order; a step back (a resent packet) does not repeat a line.
  const int tenth = percent / 10;
  while (lastTenth_ < tenth) {
    ++lastTenth_;
    event("progress", {{"percent", lastTenth_ * 10}}, std::to_string(lastTenth_ * 10) + " %");
  }
}

void Output::drawBar(int percent) {
  const int filled = percent * kBarWidth / 100;
  std::string bar = "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
  const std::string number = std::to_string(percent);
  bar += std::string(3 - number.size(), ' ') + number + " %";
  streams_.out(bar);
  barShown_ = true;
}

void Output::endProgress() {
  if (barShown_) {
    // Wiped: the bar is as wide as "\r[" + the bar + "] 100 %".
    streams_.out(oneLinePerRun_ ? "\r" + std::string(kBarWidth + 8, ' ') + "\r" : "\n");
    barShown_ = false;
  }
  lastPercent_ = -1;
  lastTenth_ = 0;
}

}  // namespace flash
