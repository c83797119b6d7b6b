// Everything quellpad-flash says: lines for a person, or one JSON object per line per event
// for a script, and the progress of a run.
//
// Events go to standard output. Errors go to standard error as text in both forms; with
// --json they are also an event on standard output, so a script reading one stream sees them.
// Progress is a bar redrawn in place when standard output is a terminal, and otherwise a plain
// line (or a JSON event) at each 10 %.
#pragma once

#include <QJsonObject>
#include <functional>
#include <string>

namespace flash {

class Output {
 public:
  using Sink = std::function<void(const std::string& text)>;
  struct Streams {
    Sink out;               // standard output
    Sink err;               // standard error
    bool terminal = false;  // standard output is a terminal
  };

  Output(bool json, Streams streams);

  // An event: `fields` for a script (its "event" member names it), `line` for a person. An
  // empty line says nothing to a person.
  void event(const QString& name, QJsonObject fields, const std::string& line);
  // A message to a person that no script needs (instructions, hints while waiting).
  void note(const std::string& line);
  // An error: text on standard error; with --json also the event "error".
  void error(const std::string& message, QJsonObject fields = {});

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

  bool json_;
  Streams streams_;
  bool oneLinePerRun_ = false;
  bool barShown_ = false;
  int lastPercent_ = -1;
  int lastTenth_ = 0;  // the last tenth reported as a line or event
};

}  // namespace flash
