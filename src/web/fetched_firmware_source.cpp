// The firmware source of the page's module: the texts of the site's file once it has come and
// matched the build's digests, and before that none, but whether each is test firmware, which
// the build knows. Compiled into the module itself, the definitions of firmware_source take
// the place of the library's embedded source (update/firmware_source.h), whose texts then stay
// out of the wasm.
#include <utility>

#include "update/firmware_source.h"
#include "web/fetched_firmware.h"

namespace web_firmware {

FileCheck ReceivedTexts::receive(std::optional<std::string> file) {
  // Once decided, the texts stay as they are: a run may be reading them.
  if (arrival_ != Arrival::Waiting) return {FileVerdict::Missing, {}};
  std::optional<std::string_view> bytes;
  if (file) bytes = std::string_view(*file);
  const FileCheck check = checkFirmwareFile(expected_, bytes);
  if (check.verdict == FileVerdict::Accepted) {
    texts_ = std::move(*file);
    arrival_ = Arrival::Ready;
    ++generation_;
  } else {
    arrival_ = Arrival::Refused;
  }
  return check;
}

std::optional<firmware_source::SourcedText> ReceivedTexts::text(std::string_view fileName) const {
  std::size_t at = 0;
  for (const ExpectedText& built : expected_) {
    if (built.fileName == fileName) {
      std::string_view text;
      if (arrival_ == Arrival::Ready) text = std::string_view(texts_).substr(at, built.size);
      return firmware_source::SourcedText{text, built.testFirmware};
    }
    at += built.size;
  }
  return std::nullopt;
}

ReceivedTexts& moduleTexts() {
  static ReceivedTexts texts(builtTexts());
  return texts;
}

}  // namespace web_firmware

namespace firmware_source {

std::optional<SourcedText> text(std::string_view fileName) {
  return web_firmware::moduleTexts().text(fileName);
}

unsigned generation() {
  return web_firmware::moduleTexts().generation();
}

}  // namespace firmware_source
