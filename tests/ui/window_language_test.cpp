// The Qt window's language: chosen from --language, QUELLPAD_LANGUAGE and the desktop's UI
// languages (as QLocale gives them); a window started in German shows and announces German;
// the Update button's caption fits its place in every language the build carries; the
// test-firmware refusal, its button too, in the window's language.
#include "ui/window_language.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <string>

#include "form/screen_words.h"
#include "form/updater_form.h"
#include "pictures_qt/pictures.h"
#include "support/form_fixture.h"
#include "ui/access_notice.h"
#include "update/firmware_guard.h"
#include "words/language.h"
#include "words/words.h"

namespace {

using testing_support::FormTest;
using testing_support::ScriptedDevice;

bool carried(std::string_view code) {
  for (std::string_view language : words::catalogueLanguages())
    if (language == code) return true;
  return false;
}

struct ChoiceCase {
  const char* name;
  const char* commandLine;
  const char* variable;
  QStringList uiLanguages;  // as QLocale::uiLanguages() lists them, most wanted first
  const char* expected;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowLanguageChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(WindowLanguageChoice, FollowsTheOverridesThenTheDesktop) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(windowLanguage(c.commandLine, c.variable, c.uiLanguages), c.expected);
}

const ChoiceCase kChoices[] = {
    {"GermanDesktop", "", "", {"de-DE", "de"}, "de"},
    {"AustrianFallsBackToGerman", "", "", {"de-AT"}, "de"},
    {"PosixSpellingAsQtPassesItOn", "", "", {"de_DE.UTF-8"}, "de"},
    {"FirstCarriedWins", "", "", {"tlh-Latn", "xx", "de-CH", "en-US"}, "de"},
    {"EnglishBeforeGermanIsEnglish", "", "", {"en-GB", "de-DE"}, "en"},
    {"TraditionalChineseThenGerman", "", "", {"zh-Hant-TW", "de"}, "de"},
    {"NoneCarried", "", "", {"tlh", "x-private"}, "en"},
    {"EmptyList", "", "", {}, "en"},
    {"CLocale", "", "", {"C"}, "en"},
    {"EmptyAndMalformedTags", "", "", {"", "-", "de_", "@euro"}, "en"},
    {"VariableOverTheDesktop", "", "de", {"en-US"}, "de"},
    {"CommandLineOverTheVariable", "de-AT", "en", {"en-US"}, "de"},
    {"UncarriedOverrideGivesEnglishNotTheDesktop", "tlh", "", {"de-DE"}, "en"},
    {"MalformedVariableGivesEnglish", "", "???", {"de-DE"}, "en"},
};
INSTANTIATE_TEST_SUITE_P(Values, WindowLanguageChoice, testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

// The same choice for every other catalogue: the desktop's tag, in Qt's form, finds it.
TEST(WindowLanguageChoiceOfEveryCatalogue, TheDesktopsTagFindsIt) {
  for (std::string_view code : words::catalogueLanguages()) {
    QString tag = QString::fromUtf8(code.data(), qsizetype(code.size())).replace('_', '-');
    EXPECT_EQ(windowLanguage("", "", {tag, "en-US"}), code) << tag.toStdString();
  }
  if (carried("zh_CN")) {
    EXPECT_EQ(windowLanguage("", "", {"zh-Hans-CN"}), "zh_CN");
  }
  if (carried("pt_BR")) {
    EXPECT_EQ(windowLanguage("", "", {"pt-BR"}), "pt_BR");
  }
}

// A window started in German: what it shows and what it tells the screen reader.
class GermanWindow : public FormTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(carried("de"));
    FormTest::SetUp();
    words::useLanguage("de");
  }
  void TearDown() override {
    FormTest::TearDown();
    words::useLanguage("en");
  }
  static std::string german(const char* english) {
    const char* translated = words::translate("de", english);
    // A German text the same as the English would prove nothing here.
    EXPECT_STRNE(translated, english);
    return translated;
  }
};

TEST_F(GermanWindow, ShowsAndAnnouncesGerman) {
  plugLoader();
  start();
  form->show();
  settle();
  EXPECT_EQ(visiblePictures(), (std::set<int>{1, 6, 14}));  // Ready
  const auto* announcement = form->findChild<QLabel*>("ScreenAnnouncement");
  ASSERT_NE(announcement, nullptr);
  EXPECT_EQ(announcement->accessibleName().toStdString(), german(form::kReadyWords));
  EXPECT_EQ(announcement->accessibleDescription().toStdString(),
            german(form::kStatusLineDescription));
  EXPECT_EQ(form->ProgressBar1->accessibleName().toStdString(), german(form::kProgressName));
  EXPECT_EQ(form->Button3->text().toStdString(), words::translate("de", form::kUpdateCaption));

  form->askBeforeClosing();
  QMessageBox* question = form->closeQuestion();
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->text().toStdString(), german(form::kCloseDuringRunQuestion));
  const auto* keep = question->findChild<QPushButton*>("KeepUpdating");
  const auto* close = question->findChild<QPushButton*>("CloseAnyway");
  ASSERT_NE(keep, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(keep->text().remove('&').toStdString(), german(form::kKeepUpdating));
  EXPECT_EQ(close->text().remove('&').toStdString(), german(form::kCloseAnyway));
  form->dismissCloseQuestion();
}

// What a screen reader says for each picture: German, with the German sentences the
// instruction pictures show; only the banners no screen shows keep their English names.
TEST_F(GermanWindow, ThePicturesNamesAreGerman) {
  start();
  const std::string stepsOneAndTwo = words::translate(
      "de", "picture:instructions-hold.svg",
      "Please press D-pad Right and L3, hold it, then connect the controller to PC.");
  const std::string stepThree =
      words::translate("de", "picture:instructions.svg",
                       "Keep pressing D-pad Right and L3, and then press Reset Key.");
  for (int number = kFirstPicture; number <= kLastPicture; ++number) {
    SCOPED_TRACE("Image" + std::to_string(number));
    const auto* label = form->findChild<QLabel*>(QStringLiteral("Image%1").arg(number));
    ASSERT_NE(label, nullptr);
    const std::string name = label->accessibleName().toStdString();
    const std::string english = pictureDescription(number).accessibleName.toStdString();
    const bool neverShown =
        number == 13 || number == 16 || number == 17 || number == 20 || number == 21;
    if (neverShown) {
      EXPECT_EQ(name, english);
      continue;
    }
    EXPECT_NE(name, english);
    EXPECT_EQ(name, pictureAccessibleName(number, "de").toStdString());
    EXPECT_EQ(name.find('{'), std::string::npos);  // every placeholder filled
    const bool instructions = (number >= 2 && number <= 5) || number == 18 || number == 19;
    if (instructions) {
      EXPECT_NE(name.find(stepsOneAndTwo), std::string::npos);
      EXPECT_NE(name.find(stepThree), std::string::npos);
    }
  }
  EXPECT_EQ(form->findChild<QLabel*>("Image6")->accessibleName().toStdString(),
            german("The PC and the controller"));
  EXPECT_EQ(form->findChild<QLabel*>("Image14")->accessibleName().toStdString(),
            german(form::kReadyWords));
}

// In every language the build carries: an instruction picture's name holds that language's
// two sentences, and no placeholder is left unfilled.
TEST(PicturesNamesInEveryLanguage, HoldTheLanguagesOwnSentences) {
  for (std::string_view code : words::catalogueLanguages()) {
    SCOPED_TRACE(std::string(code));
    const std::string steps = words::translate(
        code, "picture:instructions-hold.svg",
        "Please press D-pad Right and L3, hold it, then connect the controller to PC.");
    const std::string step =
        words::translate(code, "picture:instructions.svg",
                         "Keep pressing D-pad Right and L3, and then press Reset Key.");
    for (int number : {2, 18}) {
      const std::string name = pictureAccessibleName(number, code).toStdString();
      EXPECT_NE(name.find(steps), std::string::npos) << name;
      EXPECT_NE(name.find(step), std::string::npos) << name;
      EXPECT_EQ(name.find('{'), std::string::npos) << name;
    }
  }
  EXPECT_EQ(pictureAccessibleName(2, "en"), pictureDescription(2).accessibleName);
  EXPECT_TRUE(pictureAccessibleName(0, "de").isEmpty());
}

TEST_F(GermanWindow, TheNoAccessNoticeIsGerman) {
  bus().attach(std::make_shared<ScriptedDevice>(0x0416, 0xA316), {"/dev/hidraw4", false});
  start();
  const auto* notice = form->findChild<AccessNotice*>("AccessNotice");
  ASSERT_NE(notice, nullptr);
  ASSERT_FALSE(notice->isHidden());
  EXPECT_EQ(notice->text().toStdString(),
            german(form::kNoAccessLead) + " " + platform::accessHint("de"));
  EXPECT_NE(platform::accessHint("de"), platform::accessHint());
}

// The test-firmware refusal in a language whose OK is a word of its own: the box's title,
// text and its one button all come from the catalogue, not from Qt's (unloaded) translations.
class KoreanWindow : public FormTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(carried("ko"));
    FormTest::SetUp();
    words::useLanguage("ko");
  }
  void TearDown() override {
    FormTest::TearDown();
    words::useLanguage("en");
  }
};

TEST_F(KoreanWindow, TheTestFirmwareRefusalSpeaksIt) {
  start();
  form->showTestFirmwareRefusal();
  auto* box = form->findChild<QMessageBox*>("testFirmwareNotice");
  ASSERT_NE(box, nullptr);
  const auto korean = [](std::string_view english) {
    const std::string translated = words::translate("ko", std::string(english).c_str());
    EXPECT_NE(translated, english);  // a text the same as the English would prove nothing
    return translated;
  };
  EXPECT_EQ(box->windowTitle().toStdString(), korean(kTestFirmwareTitle));
  EXPECT_EQ(box->text().toStdString(), korean(kTestFirmwareMessage));
  ASSERT_EQ(box->buttons().size(), 1);
  EXPECT_EQ(box->buttons()[0]->text().remove('&').toStdString(), korean(kTestFirmwareAnswer));
  box->accept();
}

// The caption of Update in every language fits the button's 75 x 25 place: the text's width
// and height at the window's font within the contents rectangle the style leaves inside the
// button's frame.
TEST_F(FormTest, TheUpdateCaptionFitsItsPlaceInEveryLanguage) {
  start();
  QPushButton* button = form->Button3;
  ASSERT_EQ(button->size(), QSize(75, 25));
  QStyleOptionButton option;
  option.initFrom(button);
  option.rect = button->rect();
  const QRect contents =
      button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  const QFontMetrics metrics(button->font());
  std::vector<std::string_view> languages = words::catalogueLanguages();
  languages.push_back("en");
  for (std::string_view language : languages) {
    const QString caption = QString::fromUtf8(words::translate(language, form::kUpdateCaption));
    const QRect needed =
        metrics.boundingRect(contents, Qt::AlignCenter | Qt::TextShowMnemonic, caption);
    EXPECT_LE(needed.width(), contents.width()) << language << ": " << caption.toStdString();
    EXPECT_LE(metrics.height(), contents.height()) << language << ": " << caption.toStdString();
  }
}

}  // namespace
