// The check of the site's firmware file against the build's sizes and digests.
#include <cstddef>

#include "web/fetched_firmware.h"
#include "web/sha256.h"

namespace web_firmware {

FileCheck checkFirmwareFile(std::span<const ExpectedText> expected,
                            std::optional<std::string_view> file) {
  if (!file) return {FileVerdict::Missing, {}};
  std::size_t total = 0;
  for (const ExpectedText& text : expected) total += text.size;
  // A file of the wrong length is refused before any digest is taken. It names the first text
  // the file does not hold whole, or, for a file too long, the last.
  if (file->size() != total) {
    std::size_t end = 0;
    for (const ExpectedText& text : expected) {
      end += text.size;
      if (file->size() < end) return {FileVerdict::WrongSize, text.fileName};
    }
    return {FileVerdict::WrongSize,
            expected.empty() ? std::string_view{} : expected.back().fileName};
  }
  std::size_t at = 0;
  for (const ExpectedText& text : expected) {
    if (web_page::sha256Hex(file->substr(at, text.size)) != text.sha256)
      return {FileVerdict::WrongDigest, text.fileName};
    at += text.size;
  }
  return {FileVerdict::Accepted, {}};
}

}  // namespace web_firmware
