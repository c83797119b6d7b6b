// What quellpad-flash prints: a bar on a terminal, a line per tenth elsewhere, JSON per event.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "flash/flash_output.h"

namespace {

// Collects what a flash::Output would write to standard output and standard error, so that a test
// can compare exact text instead of reading a stream. A test makes a Printed, binds an Output to
// it through output(), drives that Output with progress, events and errors, and then checks the
// two strings. Where JSON is on, the captured text is cut at its newlines and parsed back into
// objects. The step-to-words functions are checked directly, with no Output between.
struct Printed {
  std::string out, err;
};

// The two sinks hold a reference to `printed`, so it must outlive the returned Output; the tests
// declare it first for that reason. `terminal` only tells the Output what to assume, as no real
// terminal is involved.
flash::Output output(Printed& printed, bool json, bool terminal) {
  return flash::Output(json,
                       {[&printed](const std::string& text) { printed.out += text; },
                        [&printed](const std::string& text) { printed.err += text; }, terminal});
}

// Percentages as a run reports them: a resend steps back, a jump skips tenths.
const std::vector<int> kRun = {0, 1, 9, 10, 10, 14, 13, 35, 99, 100};

// Traced through kRun: 0, 1 and 9 print nothing, the first 10 prints its line, and the second 10,
// 14 and 13 add none. The jump to 35 prints 20 and 30, the jump to 99 prints 40 to 90, and 100
// prints the last. Ending the progress adds no text here.
TEST(Output, PlainLinesAtEachTenthInOrderWhenNotATerminal) {
  Printed printed;
  flash::Output out = output(printed, false, false);
  for (int percent : kRun) out.progress(percent);
  out.endProgress();
  EXPECT_EQ(printed.out, "10 %\n20 %\n30 %\n40 %\n50 %\n60 %\n70 %\n80 %\n90 %\n100 %\n");
  out.progress(10);  // a new run counts from 0 again
  // Before this call the text ended in "100 %", whose last five characters with the newline start
  // with "00", so a match means that a new line was printed.
  EXPECT_EQ(printed.out.substr(printed.out.size() - 5), "10 %\n");
}

// The bar has 40 cells, so 50 percent fills 20 of them. Each drawing starts with a carriage return
// and ends without a newline; whatever is printed next must first end that line.
TEST(Output, ABarRedrawnInPlaceOnATerminalAndEndedBeforeTheNextLine) {
  Printed printed;
  flash::Output out = output(printed, false, true);
  out.progress(0);
  out.progress(50);
  out.progress(50);  // unchanged: not drawn again
  out.event("result", {}, "done");
  EXPECT_EQ(printed.out,
            "\r[........................................]   0 %"
            "\r[####################....................]  50 %"
            "\ndone\n");
  out.progress(100);
  out.error({"broken", "it broke"}, "step 3");
  // Only the last drawing is compared. Its newline goes to standard output although the error's
  // words go to standard error, since the bar stands on standard output.
  EXPECT_EQ(printed.out.substr(printed.out.rfind('\r')),
            "\r[########################################] 100 %\n");
  EXPECT_EQ(printed.err, "quellpad-flash: it broke (step 3)\n");
}

// Runs the same calls through the three kinds of output. In a batch the plain form gives up its
// tenths and the terminal bar leaves no trace, but JSON still reports progress.
TEST(Output, InABatchOneLinePerRunTheBarWipedAndNoTenths) {
  Printed plain, terminal, json;
  flash::Output toPlain = output(plain, false, false), toTerminal = output(terminal, false, true),
                toJson = output(json, true, false);
  for (flash::Output* out : {&toPlain, &toTerminal, &toJson}) {
    out->setOneLinePerRun(true);
    for (int percent : kRun) out->progress(percent);
    out->endProgress();
    out->event("controller", {{"result", "success"}}, "QLW38473A103  variant 17  success  3.1 s");
  }
  EXPECT_EQ(plain.out, "QLW38473A103  variant 17  success  3.1 s\n");
  // 48 is the width of a drawn bar: 40 cells, two brackets and six characters for the percentage.
  // Fewer spaces would leave the end of the bar behind a short text.
  const std::string wiped = "\r" + std::string(48, ' ') + "\r";
  // rfind finds the second carriage return of `wiped`, its last character, so going back by its
  // size less one (49) lands on the first.
  EXPECT_EQ(terminal.out.substr(terminal.out.rfind('\r') - wiped.size() + 1),
            wiped + "QLW38473A103  variant 17  success  3.1 s\n");
  EXPECT_EQ(terminal.out.find('\n'), terminal.out.size() - 1);  // no line of its own
  EXPECT_NE(json.out.find("{\"event\":\"progress\",\"percent\":100}\n"), std::string::npos);
}

TEST(Output, JsonOneObjectPerLineAndErrorsOnBothStreams) {
  Printed printed;
  flash::Output out = output(printed, true, true);  // a terminal gets JSON too when asked
  out.note("for a person only");
  out.event("variant", {{"variant", 17}}, "Variant 17");
  // 5 reaches no tenth and gives no event; 25 passes two tenths and gives one event each for 10
  // and 20.
  for (int percent : {5, 25}) out.progress(percent);
  out.error(flash::code::kNoBootLoader, "3 s", {{"exitCode", 3}});
  std::vector<QJsonObject> events;
  std::size_t start = 0;
  // Takes only text that a newline ends. `start` finishes just past the last newline, so the check
  // after the loop fails if an unfinished line is left over.
  for (std::size_t end; (end = printed.out.find('\n', start)) != std::string::npos; start = end + 1)
    events.push_back(
        QJsonDocument::fromJson(QByteArray::fromStdString(printed.out.substr(start, end - start)))
            .object());
  EXPECT_EQ(start, printed.out.size());
  // Four, because the note leaves nothing in the JSON stream. The comparisons below are of whole
  // objects, so an extra key would fail them too, while the order of keys does not matter.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], QJsonObject({{"event", "variant"}, {"variant", 17}}));
  EXPECT_EQ(events[1], QJsonObject({{"event", "progress"}, {"percent", 10}}));
  EXPECT_EQ(events[2], QJsonObject({{"event", "progress"}, {"percent", 20}}));
  EXPECT_EQ(events[3], QJsonObject({{"event", "error"},
                                    {"exitCode", 3},
                                    {"code", "no-boot-loader"},
                                    {"message", "no boot loader came within the wait (3 s)"}}));
  EXPECT_EQ(printed.err, "quellpad-flash: no boot loader came within the wait (3 s)\n");
}

// Once a device is set, every event names it, and then its boot loader once that is known;
// without one (waiting), none.
TEST(Output, EveryEventNamesItsDeviceOnceSet) {
  Printed printed;
  flash::Output out = output(printed, true, false);
  out.event("waiting", {}, "");
  // The last two fields start empty, and their keys are then absent from the event rather than
  // null or zero. The two ids are written as four lower-case hex digits, so 0xA316 becomes "a316".
  out.setDevice({"/dev/hidraw7", "1-2", 0x0416, 0xA316, {}, {}});
  out.event("found", {}, "");
  // device() reaches the device the Output itself holds, so what is set here shows in later events
  // without another setDevice. It is used only between setDevice and clearDevice.
  out.device()->loaderVersion = 0x23;
  out.device()->variant = 15;
  out.error(flash::code::kNotBack, {});
  out.clearDevice();
  out.event("summary", {}, "");
  std::vector<QJsonObject> events;
  std::size_t start = 0;
  for (std::size_t end; (end = printed.out.find('\n', start)) != std::string::npos; start = end + 1)
    events.push_back(
        QJsonDocument::fromJson(QByteArray::fromStdString(printed.out.substr(start, end - start)))
            .object());
  ASSERT_EQ(events.size(), 4u);
  EXPECT_FALSE(events[0].contains("device"));
  EXPECT_EQ(events[1]["device"].toObject(), QJsonObject({{"path", "/dev/hidraw7"},
                                                         {"port", "1-2"},
                                                         {"vendorId", "0416"},
                                                         {"productId", "a316"}}));
  EXPECT_EQ(events[2]["device"].toObject(), QJsonObject({{"path", "/dev/hidraw7"},
                                                         {"port", "1-2"},
                                                         {"vendorId", "0416"},
                                                         {"productId", "a316"},
                                                         {"loaderVersion", "0x23"},
                                                         {"variant", 15}}));
  EXPECT_EQ(events[2]["code"].toString(), "not-back");
  EXPECT_FALSE(events[3].contains("device"));
}

// --quiet: a person hears of errors and questions only.
TEST(Output, QuietSaysErrorsAndQuestionsOnly) {
  // Set up as a terminal, where 50 percent would normally draw a bar. The empty standard output
  // shows that neither the bar nor the newline that ends it is written.
  Printed printed;
  flash::Output out = output(printed, false, true);
  out.setQuiet(true);
  out.note("Waiting for a boot loader.");
  out.event("found", {}, "Boot loader found");
  out.progress(50);
  out.endProgress();
  out.ask("Press Ctrl-C again to stop.");
  out.error(flash::code::kNotBack, {});
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.err,
            "quellpad-flash: Press Ctrl-C again to stop.\n"
            "quellpad-flash: the controller did not come back in normal use within 5 s\n");
}

// The step a run failed at, from its record, becomes a code and plain words; a detail given is
// kept after the words.
TEST(ErrorWords, EachFailedStepHasItsCode) {
  // Several steps may share a code: both part id steps give "no-part-id", and LoadImage and None
  // get the general "update-failed".
  const std::pair<UpdateStep, const char*> kSteps[] = {
      {UpdateStep::Sync, "no-answer"},
      {UpdateStep::GetVersion, "no-version"},
      {UpdateStep::UnknownIdentification, "unknown-hardware"},
      {UpdateStep::UnsupportedLoaderVersion, "unsupported-boot-loader"},
      {UpdateStep::GetPartId, "no-part-id"},
      {UpdateStep::NoPartId, "no-part-id"},
      {UpdateStep::ReadConfiguration, "no-configuration"},
      {UpdateStep::FlashSizeReply, "flash-size"},
      {UpdateStep::StreamSync, "programming-no-answer"},
      {UpdateStep::FirstPacketWrite, "write-failed"},
      {UpdateStep::ContinuationReply, "no-reply"},
      {UpdateStep::ResendLimit, "resent-too-often"},
      {UpdateStep::ReadChecksum, "checksum-unread"},
      {UpdateStep::ChecksumMismatch, "checksum-mismatch"},
      {UpdateStep::BootLoaderInUse, "boot-loader-in-use"},
      {UpdateStep::LoadImage, "update-failed"},
      {UpdateStep::None, "update-failed"},
  };
  for (const auto& [step, code] : kSteps) {
    const flash::ErrorWords words = flash::describeFailedStep(step);
    EXPECT_EQ(words.code, code) << updateStepCode(step);
    EXPECT_FALSE(words.words.empty()) << updateStepCode(step);
  }
  // The sync of the connect sequence and the stream's own sync are told apart.
  EXPECT_NE(flash::describeFailedStep(UpdateStep::Sync).words,
            flash::describeFailedStep(UpdateStep::StreamSync).words);
  // The detail is put in parentheses unchanged, even when it holds parentheses of its own.
  EXPECT_EQ(flash::wordsThenDetail(flash::describeFailedStep(UpdateStep::Sync),
                                   "connect failed: sync (twice)"),
            "the boot loader did not answer (connect failed: sync (twice))");
}

// Text from outside (device paths, identification texts, messages) may hold anything: each
// event stays one line of valid JSON that reads back as what was given.
TEST(Output, JsonEventsEscapeWhatNeedsIt) {
  // `text` is the bytes handed in, `readBack` what a JSON reader must get. They differ in the last
  // case, where the byte 0xFF is not valid UTF-8 and comes back as the replacement character
  // U+FFFD.
  const struct {
    const char* name;
    std::string text;
    QString readBack;
  } cases[] = {
      {"quote and backslash", "a \"quoted\" C:\\path", "a \"quoted\" C:\\path"},
      {"line breaks and a tab", "one\ntwo\r\nthree\tfour", "one\ntwo\r\nthree\tfour"},
      {"control characters", std::string("nul\x01\x1f\x7f", 6), QString("nul\x01\x1f\x7f")},
      {"non-ASCII", "Gr\xc3\xbc\xc3\x9f \xe2\x80\x94 \xf0\x9f\x8e\xae",
       QString::fromUtf8("Gr\xc3\xbc\xc3\x9f \xe2\x80\x94 \xf0\x9f\x8e\xae")},
      {"not UTF-8", "node\xff", QString("node") + QChar(0xFFFD)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Printed printed;
    flash::Output out = output(printed, true, false);
    // Here the text is already a QString, so an invalid byte is replaced before the Output sees
    // it. The error below passes the raw bytes, which makes the Output do that conversion itself.
    out.event("probe", {{"node", QString::fromStdString(c.text)}}, "not for a script");
    out.error(flash::ErrorWords{"test", c.text}, {});
    // Two events, each one line.
    ASSERT_FALSE(printed.out.empty());
    ASSERT_EQ(printed.out.back(), '\n');
    // With the final newline cut off, exactly one may remain, the one between the two events. A
    // line break from the text written unescaped would add another and fail the check.
    const std::string lines = printed.out.substr(0, printed.out.size() - 1);
    const std::size_t split = lines.find('\n');
    ASSERT_NE(split, std::string::npos) << printed.out;
    ASSERT_EQ(lines.find('\n', split + 1), std::string::npos) << printed.out;
    for (const std::string& line : {lines.substr(0, split), lines.substr(split + 1)}) {
      // The unsigned type matters: where char is signed, the bytes of non-ASCII text would be
      // negative and fail the comparison.
      for (unsigned char byte : line) EXPECT_GE(byte, 0x20) << line;  // nothing raw below space
      QJsonParseError error{};
      const QJsonDocument document =
          QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
      ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
      ASSERT_TRUE(document.isObject()) << line;
      const QJsonObject object = document.object();
      // The probe event carries the text under "node", the error event under "message", so one
      // check serves both lines.
      const QString value =
          object.contains("node") ? object["node"].toString() : object["message"].toString();
      EXPECT_EQ(value, c.readBack) << line;
    }
    // The person's form of the error goes to standard error as given.
    EXPECT_NE(printed.err.find(c.text), std::string::npos);
  }
}

}  // namespace
