#include "flash/flash_output.h"

#include <QJsonDocument>
#include <algorithm>
#include <cstdio>

#include "words/words.h"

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

QJsonObject Output::deviceFields() const {
  auto hex = [](unsigned value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return QString::fromLatin1(text);
  };
  QJsonObject fields{
      {"path", QString::fromStdString(device_->path)},
      // null where the system cannot tell ports (under Wine, say)
      {"port", device_->port.empty() ? QJsonValue(QJsonValue::Null)
                                     : QJsonValue(QString::fromStdString(device_->port))},
      {"vendorId", hex(device_->vendorId, 4)},
      {"productId", hex(device_->productId, 4)}};
  if (device_->loaderVersion) {
    char version[8];
    std::snprintf(version, sizeof version, "0x%02X", *device_->loaderVersion);
    fields.insert("loaderVersion", version);
  }
  if (device_->variant) fields.insert("variant", *device_->variant);
  return fields;
}

void Output::event(const QString& name, QJsonObject fields, const std::string& line) {
  if (json_) {
    fields.insert("event", name);
    if (device_ && !fields.contains("device")) fields.insert("device", deviceFields());
    printLine(QJsonDocument(fields).toJson(QJsonDocument::Compact).toStdString());
  } else if (!line.empty() && !quiet_) {
    printLine(line);
  }
}

void Output::note(const std::string& line) {
  if (!json_ && !quiet_) printLine(line);
}

void Output::error(const ErrorWords& what, std::string_view detail, QJsonObject fields,
                   std::string_view advice, const PersonText& person) {
  if (barShown_) {  // the bar's line would otherwise run on into the message
    streams_.out("\n");
    barShown_ = false;
  }
  // A person reads it in their language; a script gets the English, as the log does.
  std::string message = wordsThenDetail(what, detail);
  if (!advice.empty()) message += ". " + std::string(advice);
  std::string personMessage =
      personWordsThenDetail(what, person.detail.value_or(std::string(detail)));
  if (!advice.empty()) personMessage += ". " + person.advice.value_or(words::trText(advice));
  streams_.err("quellpad-flash: " + personMessage + "\n");
  if (json_) {
    fields.insert("code", QString::fromUtf8(what.code.data(), qsizetype(what.code.size())));
    fields.insert("message", QString::fromStdString(message));
    event("error", fields, {});
  }
}

void Output::ask(const std::string& line) {
  if (barShown_) {
    streams_.out("\n");
    barShown_ = false;
  }
  streams_.err("quellpad-flash: " + words::trText(line) + "\n");
  if (json_) event("question", {{"message", QString::fromStdString(line)}}, {});
}

void Output::progress(int percent) {
  percent = std::clamp(percent, 0, 100);
  // Stops a repeated position from redrawing the bar.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  if (quiet_ && !json_) return;
  if (streams_.terminal && !json_) {
    drawBar(percent);
    return;
  }
  if (oneLinePerRun_ && !json_) return;
  // Each tenth once, in order; a step back (a resent packet) does not repeat a line.
  const int tenth = percent / 10;
  // A jump is filled in: from 0 straight to 35 this reports 10, 20 and 30. Since lastTenth_ starts
  // at 0, no line for 0 % appears.
  while (lastTenth_ < tenth) {
    ++lastTenth_;
    event("progress", {{"percent", lastTenth_ * 10}}, std::to_string(lastTenth_ * 10) + " %");
  }
}

void Output::drawBar(int percent) {
  // Rounds down, so the bar is full only at 100: 99 * 40 / 100 gives 39. The number is padded to
  // three places to keep the width constant, which relies on progress() having clamped the
  // percentage.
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
  // Not 0, so that a first progress(0) in the next run differs from it and draws the empty bar.
  lastPercent_ = -1;
  lastTenth_ = 0;
}

}  // namespace flash
