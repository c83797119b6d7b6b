// What quellpad-flash prints: a bar on a terminal, a line per tenth elsewhere, JSON per event.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "flash/flash_output.h"

namespace {

struct Printed {
  std::string out, err;
};

flash::Output output(Printed& printed, bool json, bool terminal) {
  return flash::Output(json,
                       {[&printed](const std::string& text) { printed.out += text; },
                        [&printed](const std::string& text) { printed.err += text; }, terminal});
}

// Percentages as a run reports them: a resend steps back, a jump skips tenths.
const std::vector<int> kRun = {0, 1, 9, 10, 10, 14, 13, 35, 99, 100};

TEST(Output, PlainLinesAtEachTenthInOrderWhenNotATerminal) {
  Printed printed;
  flash::Output out = output(printed, false, false);
  for (int percent : kRun) out.progress(percent);
  out.endProgress();
  EXPECT_EQ(printed.out, "10 %\n20 %\n30 %\n40 %\n50 %\n60 %\n70 %\n80 %\n90 %\n100 %\n");
  out.progress(10);  // a new run counts from 0 again
  EXPECT_EQ(printed.out.substr(printed.out.size() - 5), "10 %\n");
}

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
  out.error("broken");
  EXPECT_EQ(printed.out.substr(printed.out.rfind('\r')),
            "\r[########################################] 100 %\n");
  EXPECT_EQ(printed.err, "quellpad-flash: broken\n");
}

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
  const std::string wiped = "\r" + std::string(48, ' ') + "\r";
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
  for (int percent : {5, 25}) out.progress(percent);
  out.error("no boot loader came within 3 s", {{"exitCode", 3}});
  std::vector<QJsonObject> events;
  std::size_t start = 0;
  for (std::size_t end; (end = printed.out.find('\n', start)) != std::string::npos; start = end + 1)
    events.push_back(
        QJsonDocument::fromJson(QByteArray::fromStdString(printed.out.substr(start, end - start)))
            .object());
  EXPECT_EQ(start, printed.out.size());
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], QJsonObject({{"event", "variant"}, {"variant", 17}}));
  EXPECT_EQ(events[1], QJsonObject({{"event", "progress"}, {"percent", 10}}));
  EXPECT_EQ(events[2], QJsonObject({{"event", "progress"}, {"percent", 20}}));
  EXPECT_EQ(events[3], QJsonObject({{"event", "error"},
                                    {"exitCode", 3},
                                    {"message", "no boot loader came within 3 s"}}));
  EXPECT_EQ(printed.err, "quellpad-flash: no boot loader came within 3 s\n");
}

}  // namespace
