// The page's module and the firmware file of its site (web/fetched_firmware.h): the check of
// an arriving file against the build's sizes and digests, the texts' state before and after,
// and the module's own texts, as firmwareText and the rest then read them.
#include "web/fetched_firmware.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "update/firmware_variants.h"
#include "update/test_firmware_mark.h"
#include "web/sha256.h"

namespace {

using web_firmware::Arrival;
using web_firmware::ExpectedText;
using web_firmware::FileVerdict;
using web_firmware::ReceivedTexts;

TEST(Sha256, GivesTheStandardsDigests) {
  // FIPS 180-4's examples: one block, the padding in a second block, many blocks.
  EXPECT_EQ(web_page::sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(web_page::sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(web_page::sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(web_page::sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Two small texts whose digests are the standard's: "abc", then the 56-letter example.
constexpr const char* kFirst = "abc";
constexpr const char* kSecond = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const ExpectedText kTwoTexts[] = {
    {"First.hex", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false},
    {"Second.hex", 56, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", true},
};

struct FileCase {
  const char* name;
  bool comes;        // false: no file came
  std::string file;  // what came
  FileVerdict verdict;
  const char* names;  // the text named, "" none
};
void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.name;
}

const FileCase kFileCases[] = {
    {"Right", true, std::string(kFirst) + kSecond, FileVerdict::Accepted, ""},
    {"NoneCame", false, "", FileVerdict::Missing, ""},
    {"Empty", true, "", FileVerdict::WrongSize, "First.hex"},
    {"CutInTheSecond", true, std::string(kFirst) + "abcd", FileVerdict::WrongSize, "Second.hex"},
    {"OneByteShort", true, std::string(kFirst) + std::string(kSecond).substr(1),
     FileVerdict::WrongSize, "Second.hex"},
    {"OneByteLong", true, std::string(kFirst) + kSecond + "\n", FileVerdict::WrongSize,
     "Second.hex"},
    {"FirstChanged", true, std::string("abd") + kSecond, FileVerdict::WrongDigest, "First.hex"},
    {"SecondChanged", true, std::string(kFirst) + std::string(kSecond).replace(55, 1, "Q"),
     FileVerdict::WrongDigest, "Second.hex"},
    // The second begins as the first does: the first text still matches, the second not.
    {"TheTwoSwapped", true, std::string(kSecond) + kFirst, FileVerdict::WrongDigest, "Second.hex"},
    {"AnotherPageOfTheSameSize", true, std::string(59, '<'), FileVerdict::WrongDigest, "First.hex"},
};

class ArrivingFile : public testing::TestWithParam<FileCase> {};

TEST_P(ArrivingFile, IsKeptOnlyWhenEveryTextIsTheBuilds) {
  const FileCase& c = GetParam();
  ReceivedTexts texts(kTwoTexts);
  std::optional<std::string> file;
  if (c.comes) file = c.file;
  const web_firmware::FileCheck check = texts.receive(file);
  EXPECT_EQ(check.verdict, c.verdict);
  EXPECT_EQ(check.fileName, std::string_view(c.names));
  const bool kept = c.verdict == FileVerdict::Accepted;
  EXPECT_EQ(texts.arrival(), kept ? Arrival::Ready : Arrival::Refused);
  EXPECT_EQ(texts.generation(), kept ? 1u : 0u);
  // A refused file leaves no text to program, and the build's word on test firmware stands.
  EXPECT_EQ(texts.text("First.hex")->text, kept ? kFirst : "");
  EXPECT_EQ(texts.text("Second.hex")->text, kept ? kSecond : "");
  EXPECT_FALSE(texts.text("First.hex")->testFirmware);
  EXPECT_TRUE(texts.text("Second.hex")->testFirmware);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrivingFile, testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReceivedTexts, BeforeAFileHaveNoTextButTheBuildsWordOnTestFirmware) {
  const ReceivedTexts texts(kTwoTexts);
  EXPECT_EQ(texts.arrival(), Arrival::Waiting);
  ASSERT_TRUE(texts.text("Second.hex"));
  EXPECT_EQ(texts.text("Second.hex")->text, "");
  EXPECT_TRUE(texts.text("Second.hex")->testFirmware);
  EXPECT_FALSE(texts.text("Third.hex"));
}

TEST(ReceivedTexts, TheFirstFileDecides) {
  // Accepted, then another file: the texts stay the first's.
  ReceivedTexts accepted(kTwoTexts);
  ASSERT_EQ(accepted.receive(std::string(kFirst) + kSecond).verdict, FileVerdict::Accepted);
  EXPECT_NE(accepted.receive(std::string("abd") + kSecond).verdict, FileVerdict::Accepted);
  EXPECT_EQ(accepted.arrival(), Arrival::Ready);
  EXPECT_EQ(accepted.text("First.hex")->text, kFirst);
  EXPECT_EQ(accepted.generation(), 1u);
  // Refused, then the right file: still refused (the page says to reload).
  ReceivedTexts refused(kTwoTexts);
  ASSERT_EQ(refused.receive(std::nullopt).verdict, FileVerdict::Missing);
  EXPECT_NE(refused.receive(std::string(kFirst) + kSecond).verdict, FileVerdict::Accepted);
  EXPECT_EQ(refused.arrival(), Arrival::Refused);
  EXPECT_EQ(refused.text("First.hex")->text, "");
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The module's own texts, through the firmware API the update reads: the build's digests of the
// firmware folder's texts, none before the file, the folder's texts after it.
TEST(ModuleTexts, AreTheFoldersOnceTheirFileHasCome) {
  std::string file;
  bool anyMarked = false;
  for (const ExpectedText& built : web_firmware::builtTexts()) {
    const std::string text =
        readText(std::string(QUELLPAD_FIRMWARE_DIR) + "/" + std::string(built.fileName));
    ASSERT_EQ(text.size(), built.size) << built.fileName;
    EXPECT_EQ(web_page::sha256Hex(text), built.sha256) << built.fileName;
    EXPECT_EQ(built.testFirmware, textCarriesTestMark(text)) << built.fileName;
    anyMarked = anyMarked || built.testFirmware;
    file += text;
  }
  ASSERT_EQ(web_firmware::builtTexts().size(), 4u);

  // Before: no text to program, and the test-firmware notice already right.
  EXPECT_EQ(web_firmware::arrival(), Arrival::Waiting);
  for (const FirmwareVariant& variant : firmwareVariants()) EXPECT_TRUE(variant.text.empty());
  EXPECT_EQ(firmwareText(8), std::string_view());
  EXPECT_EQ(carriesTestFirmware(), anyMarked);

  ASSERT_EQ(web_firmware::moduleTexts().receive(file).verdict, FileVerdict::Accepted);
  const std::string memo5 = readText(std::string(QUELLPAD_FIRMWARE_DIR) + "/Memo5.hex");
  const std::string memo7 = readText(std::string(QUELLPAD_FIRMWARE_DIR) + "/Memo7.hex");
  EXPECT_EQ(firmwareText(8), memo5);
  EXPECT_EQ(firmwareText(17), memo7);
  EXPECT_EQ(firmwareVariants()[0].text, memo5);
  EXPECT_EQ(carriesTestFirmware(), anyMarked);
}

}  // namespace
