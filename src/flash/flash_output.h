// Everything quellpad-flash says: lines for a person, or one JSON object per line per event
// for a script, and the progress of a run.
//
// Events go to standard output. Errors go to standard error as text in both forms; with
// --json they are also an event on standard output, so a script reading one stream sees them.
// Progress is a bar redrawn in place when standard output is a terminal, and otherwise a plain
// line (or a JSON event) at each 10 %.
#pragma once

#include <QJsonObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "flash/error_codes.h"

namespace flash {

class Output {
 public:
  using Sink = std::function<void(const std::string& text)>;
  struct Streams {
    Sink out;               // standard output
    Sink err;               // standard error
    bool terminal = false;  // standard output is a terminal
  };

  // The device an event is about: what a script needs to tell controllers apart.
  struct Device {
    std::string path;  // the device node
    std::string port;  // its USB port; empty when the system cannot tell
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::optional<std::uint8_t> loaderVersion;  // once the boot loader has said it
    std::optional<int> variant;                 // once its identification text chose one
  };

  Output(bool json, Streams streams);

  // --quiet: a person is told errors (and the question before stopping) only; a script still
  // gets every event.
  void setQuiet(bool quiet) { quiet_ = quiet; }

  // From now on every event carries this device as its "device" member, until clearDevice().
  void setDevice(Device device) { device_ = std::move(device); }
  Device* device() { return device_ ? &*device_ : nullptr; }
  void clearDevice() { device_.reset(); }

  // An event: `fields` for a script (its "event" member names it), `line` for a person. An
  // empty line says nothing to a person.
  void event(const QString& name, QJsonObject fields, const std::string& line);
  // A message to a person that no script needs (instructions, hints while waiting).
  void note(const std::string& line);
  // An error: "<words> (<detail>). <advice>" as text on standard error; with --json also the
  // event "error" with the error's stable "code" and that text as "message".
  // The person reads the words, and a fixed advice, from the catalogue; a detail or an advice
  // made at run time (the failed step, the access hint) comes in their language in `person`.
  struct PersonText {
    std::optional<std::string> detail;
    std::optional<std::string> advice;
  };
  void error(const ErrorWords& what, std::string_view detail, QJsonObject fields = {},
             std::string_view advice = {}, const PersonText& person = {});
  // A question while something runs (what stopping now means): on standard error even when
  // quiet; with --json also the event "question".
  void ask(const std::string& line);

  // A line as it is, on standard output: a worker's JSON event passed on by a --parallel run
  // (it names its device already), or text for a person that the caller has laid out.
  void passOn(const std::string& line) { printLine(line); }
  // Text on standard output as it is, without a line break of its own (redrawn lines).
  void write(const std::string& text) { streams_.out(text); }
  bool json() const { return json_; }
  bool quiet() const { return quiet_; }
  bool terminal() const { return streams_.terminal; }

  // The share of the run done, 0 to 100. Repeats and steps back within the same tenth are
  // shown on the bar only.
  void progress(int percent);
  // The run is over: the bar's line is ended, and the next run starts from 0 again.
  void endProgress();
  // A batch prints one line per controller: its bar is wiped at the end of each run instead
  // of kept, and a person gets no line per tenth (a script still gets the events).
  void setOneLinePerRun(bool oneLine) { oneLinePerRun_ = oneLine; }
  bool oneLinePerRun() const { return oneLinePerRun_; }

 private:
  void printLine(const std::string& line);  // ends a bar that is on screen first
  void drawBar(int percent);

  QJsonObject deviceFields() const;

  bool json_;
  bool quiet_ = false;
  std::optional<Device> device_;
  Streams streams_;
  bool oneLinePerRun_ = false;
  bool barShown_ = false;
  int lastPercent_ = -1;
  int lastTenth_ = 0;  // the last tenth reported as a line or event
};

}  // namespace flash
