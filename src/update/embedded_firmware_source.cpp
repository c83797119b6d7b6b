// The firmware source of every build but the page's: the four texts compiled into the program
// (the source that src/update/embed_firmware.cmake generates from the firmware folder, after
// verify_firmware has passed them). Whether a text is test firmware is read off its content.
#include "update/firmware_source.h"

#include "update/test_firmware_mark.h"

// Defined in the source that the build generates from the firmware folder.
namespace firmware_texts {
extern const std::string_view kMemo5;
extern const std::string_view kMemo6;
extern const std::string_view kMemo2;
extern const std::string_view kMemo7;
}  // namespace firmware_texts

namespace firmware_source {

std::optional<SourcedText> text(std::string_view fileName) {
  using namespace firmware_texts;
  struct EmbeddedText {
    std::string_view fileName;
    const std::string_view& text;
  };
  static const EmbeddedText texts[] = {
      {"Memo5.hex", kMemo5},
      {"Memo6.hex", kMemo6},
      {"Memo2.hex", kMemo2},
      {"Memo7.hex", kMemo7},
  };
  for (const EmbeddedText& embedded : texts) {
    if (embedded.fileName == fileName)
      return SourcedText{embedded.text, textCarriesTestMark(embedded.text)};
  }
  return std::nullopt;
}

unsigned generation() {
  return 0;
}

}  // namespace firmware_source
