// write_vendor_like_firmware: writes four firmware texts shaped like a vendor's, for tests
// only. tools/gen_firmware always marks its texts as test firmware; these stand in for what
// the build must take as real firmware.
//
//   write_vendor_like_firmware [--mark | --mark-only NAME] [--record-bytes K] [--reverse] DIR
//
// Each text has its variant's size N from the variant table, data from address 0 without
// gaps, a plausible vector table and pseudo-random bytes after it. Its byte sums (below the
// length field and over all N bytes) differ from the checksum the table expects: a real
// boot loader's checksum is not the byte sum. By default the records are the vendor's form
// (type 04 records for the upper word, 16-byte data records, a type 05 and a type 01 record).
// --mark puts the test-firmware mark at address 0 of every text, --mark-only NAME (Memo2.hex,
// ...) in that text alone, the other three staying vendor-like; --record-bytes K writes K-byte
// data records (1 to 255), and --reverse writes the data records from the highest address
// down: texts that differ in layout only, for checking that every reader of the mark places the
// bytes alike.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "update/hardware_variants.h"
#include "update/test_firmware_mark.h"

namespace {

struct Options {
  bool mark = false;
  std::string markOnly;  // the one text to mark, or empty
  std::uint32_t recordBytes = 16;
  bool reverse = false;
  std::string outputDir;
};

std::uint16_t byteSum(const std::vector<std::uint8_t>& bytes, std::uint32_t length) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < length; ++i) sum += bytes[i];
  return static_cast<std::uint16_t>(sum);
}

std::vector<std::uint8_t> image(const HardwareVariant& variant, bool mark) {
  std::vector<std::uint8_t> bytes(variant.imageSize);
  std::uint32_t x = 0x2545F491u ^ variant.variantIndex;  // xorshift32, fixed per variant
  for (std::uint8_t& byte : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  // Initial stack pointer in SRAM, reset handler (Thumb) just after the vector table.
  const std::uint32_t vectors[2] = {0x20001000, 0x000000C1};
  std::memcpy(bytes.data(), vectors, sizeof vectors);
  if (mark) std::memcpy(bytes.data(), kTestFirmwareMark.data(), kTestFirmwareMark.size());
  // Both sums must differ from the table's checksum; one byte in the middle moves them.
  const std::uint32_t length = lengthField(variant, variant.imageSize);
  while (byteSum(bytes, length) == variant.expectedChecksum ||
         byteSum(bytes, variant.imageSize) == variant.expectedChecksum)
    ++bytes[variant.imageSize / 2];
  return bytes;
}

void putRecord(std::string& text, std::uint8_t type, std::uint16_t address,
               const std::uint8_t* data, std::size_t count) {
  char field[16];
  std::uint32_t sum = static_cast<std::uint32_t>(count) + (address >> 8) + (address & 0xFF) + type;
  std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(count), address, type);
  text += field;
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(field, sizeof field, "%02X", data[i]);
    text += field;
    sum += data[i];
  }
  std::snprintf(field, sizeof field, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  text += field;
}

std::string intelHex(const std::vector<std::uint8_t>& bytes, const Options& options) {
  std::vector<std::uint32_t> starts;
  for (std::uint32_t at = 0; at < bytes.size(); at += options.recordBytes) starts.push_back(at);
  if (options.reverse) std::reverse(starts.begin(), starts.end());
  std::string text;
  std::uint32_t upper = 0xFFFFFFFF;
  for (std::uint32_t at : starts) {
    // A record that crosses a 64 KiB boundary would wrap its 16-bit address: split it there.
    for (std::uint32_t piece = at; piece < at + options.recordBytes && piece < bytes.size();) {
      const std::uint32_t pieceEnd =
          std::min<std::uint32_t>({at + options.recordBytes,
                                   static_cast<std::uint32_t>(bytes.size()), (piece | 0xFFFF) + 1});
      if (piece >> 16 != upper) {
        upper = piece >> 16;
        const std::uint8_t word[2] = {static_cast<std::uint8_t>(upper >> 8),
                                      static_cast<std::uint8_t>(upper)};
        putRecord(text, 0x04, 0, word, 2);
      }
      putRecord(text, 0x00, static_cast<std::uint16_t>(piece), &bytes[piece], pieceEnd - piece);
      piece = pieceEnd;
    }
  }
  const std::uint8_t entry[4] = {0x00, 0x00, 0x00, 0xC1};
  putRecord(text, 0x05, 0, entry, 4);
  putRecord(text, 0x01, 0, nullptr, 0);
  return text;
}

bool parse(int argc, char** argv, Options& options) {
  int i = 1;
  for (; i < argc - 1; ++i) {
    if (std::strcmp(argv[i], "--mark") == 0) {
      options.mark = true;
    } else if (std::strcmp(argv[i], "--mark-only") == 0 && i + 2 < argc) {
      options.markOnly = argv[++i];
    } else if (std::strcmp(argv[i], "--reverse") == 0) {
      options.reverse = true;
    } else if (std::strcmp(argv[i], "--record-bytes") == 0 && i + 2 < argc) {
      const unsigned long bytes = std::strtoul(argv[++i], nullptr, 10);
      if (bytes < 1 || bytes > 255) return false;
      options.recordBytes = static_cast<std::uint32_t>(bytes);
    } else {
      return false;
    }
  }
  if (i != argc - 1 || (options.mark && !options.markOnly.empty())) return false;
  options.outputDir = argv[i];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: write_vendor_like_firmware [--mark | --mark-only NAME] [--record-bytes K] "
                 "[--reverse] DIR\n");
    return 2;
  }
  const std::span<const HardwareVariant> variants = hardwareVariants();
  if (!options.markOnly.empty() &&
      std::none_of(variants.begin(), variants.end(), [&](const HardwareVariant& variant) {
        return options.markOnly == variant.textName;
      })) {
    std::fprintf(stderr, "write_vendor_like_firmware: no text named %s\n",
                 options.markOnly.c_str());
    return 2;
  }
  for (const HardwareVariant& variant : variants) {
    const bool mark = options.mark || options.markOnly == variant.textName;
    const std::string text = intelHex(image(variant, mark), options);
    const std::string path = options.outputDir + "/" + variant.textName;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
      std::fprintf(stderr, "%s: write failed\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
