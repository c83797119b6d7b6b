// The page hands the site's firmware file to the module (web/fetched_firmware.h): page.js
// writes the unpacked file into a buffer of the module's, or says that none came, and then
// queues a 'firmware' event, at which the module's loop takes what it decided
// (web_form.cpp). The check itself runs here, in the call, which no wait of the module
// interrupts: a run cannot be going on (none starts before the texts are there).
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "web/fetched_firmware.h"

namespace {

std::string arriving;

const char* verdictWords(web_firmware::FileVerdict verdict) {
  switch (verdict) {
    case web_firmware::FileVerdict::Accepted:
      return "accepted";
    case web_firmware::FileVerdict::Missing:
      return "no file came";
    case web_firmware::FileVerdict::WrongSize:
      return "the file is not the texts' size";
    case web_firmware::FileVerdict::WrongDigest:
      return "a text differs from the build's";
  }
  return "?";
}

int report(const web_firmware::FileCheck& check) {
  if (check.verdict != web_firmware::FileVerdict::Accepted) {
    std::fprintf(stderr, "the firmware file was refused: %s%s%.*s\n", verdictWords(check.verdict),
                 check.fileName.empty() ? "" : ", at ", int(check.fileName.size()),
                 check.fileName.data());
  }
  return int(check.verdict);
}

}  // namespace

extern "C" {

// A buffer of `size` bytes for the file; null for a size no firmware file has.
EMSCRIPTEN_KEEPALIVE char* quellpad_firmware_buffer(int size) {
  if (size < 0 || size > (16 << 20)) return nullptr;
  arriving.assign(std::size_t(size), '\0');
  return arriving.data();
}

// The file is in the buffer: checked, and kept when it matches. The verdict's number
// (web_firmware::FileVerdict, 0 accepted).
EMSCRIPTEN_KEEPALIVE int quellpad_firmware_arrived() {
  std::string file = std::move(arriving);
  arriving.clear();
  return report(web_firmware::moduleTexts().receive(std::move(file)));
}

// No file came (the fetch failed, the server answered with an error, it would not unpack).
EMSCRIPTEN_KEEPALIVE int quellpad_firmware_missing() {
  arriving.clear();
  return report(web_firmware::moduleTexts().receive(std::nullopt));
}

}  // extern "C"
