// gen_firmware: writes the four firmware texts that the updater carries inside itself.
//
//   gen_firmware [--seed N] OUTPUT_DIR
//
// writes Memo5.hex, Memo6.hex, Memo2.hex and Memo7.hex into OUTPUT_DIR, creating it if it is
// missing (LF line ends, upper-case digits). Exit status: 0 written, 1 a folder or file error,
// 2 a wrong call; -h/--help prints the usage. Without --seed (or with --seed 0) these are the
// repository's test texts; another N gives four other texts of the same shape and checksums, test
// firmware as well. The output is the same byte for byte on every machine: the content comes from a
// fixed-seed splitmix64 generator, and nothing depends on the platform's rand, locale or floating
// point.
//
// Each image looks like the APROM of a Cortex-M0 part: a vector table at address 0 (initial
// stack pointer at the top of SRAM, odd handler addresses inside the image), Thumb code with
// literal pools, a calibration table, a version string and, as the last word, the image size.
// The first 32 bytes, the vector table's first eight words, are then overwritten with the
// test-firmware mark (update/test_firmware_mark.h): a build recognises test firmware by it,
// and a chip that got such an image anyway could not start it. A text without the mark is
// never written.
// The calibration table is trimmed so that the checksum the boot loader reports after
// programming equals the variant's expected checksum:
//   - loaders from version 0x23 on report the 16-bit wrapping sum of the bytes below the first
//     packet's length field (N for variants 8 and 16, N - 1 for variants 15 and 17);
//   - older loaders answer the read-checksum command over all N bytes.
// The last byte of every image is 0x00 (the size word's top byte), so both sums agree.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "update/hardware_variants.h"
#include "update/test_firmware_mark.h"

namespace {

// What one text is generated from: its row of the variant table, and what only the generator
// needs.
struct VariantPlan {
  const char* fileName;
  std::uint32_t imageSize;       // N
  std::uint32_t lengthField;     // what the first update packet announces
  std::uint16_t loaderChecksum;  // what the boot loader reports after programming
  std::string build;             // the build tag: the last word of the window caption
  std::uint64_t seed;
};

// Each variant's texts have a seed of their own, from its index.
constexpr std::uint64_t kSeedBase = 0x51E11AD0'00000000;

std::vector<VariantPlan> plans() {
  std::vector<VariantPlan> plans;
  for (const HardwareVariant& variant : hardwareVariants()) {
    const std::string caption = variant.caption;
    plans.push_back({variant.textName, variant.imageSize, lengthField(variant, variant.imageSize),
                     variant.expectedChecksum, caption.substr(caption.rfind(' ') + 1),
                     kSeedBase + variant.variantIndex});
  }
  return plans;
}

constexpr std::uint32_t kInitialStackPointer = 0x20004000;  // top of 16 KiB SRAM
constexpr std::uint32_t kVectorTableSize = 48 * 4;          // 16 system + 32 interrupt vectors
constexpr std::uint32_t kCalibrationTableSize = 512;        // can trim any 16-bit sum
constexpr std::uint32_t kVersionBlockSize = 32;
constexpr std::uint32_t kSizeWordSize = 4;
constexpr std::uint16_t kThumbNop = 0xBF00;

// splitmix64: tiny, well mixed, and fully specified by its seed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value in [0, bound); the slight bias of the modulo does not matter here.
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 56); }

 private:
  std::uint64_t state_;
};

class ImageBuilder {
 public:
  explicit ImageBuilder(std::uint32_t size) : bytes_(size, 0x00) {}

  std::vector<std::uint8_t>& bytes() { return bytes_; }
  std::uint32_t position() const { return position_; }

  void putHalfword(std::uint16_t value) {
    bytes_.at(position_) = static_cast<std::uint8_t>(value);
    bytes_.at(position_ + 1) = static_cast<std::uint8_t>(value >> 8);
    position_ += 2;
  }
  void putWord(std::uint32_t value) {
    putHalfword(static_cast<std::uint16_t>(value));
    putHalfword(static_cast<std::uint16_t>(value >> 16));
  }
  void putWordAt(std::uint32_t address, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
      bytes_.at(address + i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
  void alignToWord() {
    if (position_ % 4 != 0) putHalfword(kThumbNop);
  }
  void seek(std::uint32_t address) { position_ = address; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t position_ = 0;
};

// BL (ARMv6-M encoding T1) from the current position to `to` (even, within +-16 MiB).
void putBranchWithLink(ImageBuilder& image, std::uint32_t to) {
  const std::int32_t offset =
      static_cast<std::int32_t>(to) - static_cast<std::int32_t>(image.position() + 4);
  const std::uint32_t bits = static_cast<std::uint32_t>(offset);
  const std::uint32_t s = (bits >> 24) & 1;
  const std::uint32_t i1 = (bits >> 23) & 1;
  const std::uint32_t i2 = (bits >> 22) & 1;
  const std::uint32_t j1 = (i1 ^ 1) ^ s;
  const std::uint32_t j2 = (i2 ^ 1) ^ s;
  const std::uint32_t imm10 = (bits >> 12) & 0x3FF;
  const std::uint32_t imm11 = (bits >> 1) & 0x7FF;
  image.putHalfword(static_cast<std::uint16_t>(0xF000 | (s << 10) | imm10));
  image.putHalfword(static_cast<std::uint16_t>(0xD000 | (j1 << 13) | (j2 << 11) | imm11));
}

// One 16-bit Thumb instruction of the kinds a compiler emits most.
std::uint16_t randomThumbInstruction(Random& random) {
  const std::uint32_t rd = random.below(8);
  const std::uint32_t rm = random.below(8);
  const std::uint32_t rn = random.below(8);
  const std::uint32_t imm8 = random.below(256);
  const std::uint32_t imm5 = random.below(32);
  std::uint32_t op = 0;
  switch (random.below(14)) {
    case 0:
      op = 0x2000 | rd << 8 | imm8;
      break;  // MOVS rd, #imm8
    case 1:
      op = 0x2800 | rd << 8 | imm8;
      break;  // CMP rn, #imm8
    case 2:
      op = 0x3000 | rd << 8 | (imm8 & 0x3F);
      break;  // ADDS rd, #imm8
    case 3:
      op = 0x3800 | rd << 8 | (imm8 & 0x1F);
      break;  // SUBS rd, #imm8
    case 4:
      op = 0x0000 | (imm5 | 1) << 6 | rm << 3 | rd;
      break;  // LSLS rd, rm, #imm5
    case 5:
      op = 0x0800 | (imm5 | 1) << 6 | rm << 3 | rd;
      break;  // LSRS rd, rm, #imm5
    case 6:
      op = 0x1800 | rm << 6 | rn << 3 | rd;
      break;  // ADDS rd, rn, rm
    case 7:
      op = 0x4000 | random.below(16) << 6 | rm << 3 | rd;
      break;  // ALU rdn, rm
    case 8:
      op = 0x6800 | (imm5 & 0xF) << 6 | rn << 3 | rd;
      break;  // LDR rt, [rn, #imm]
    case 9:
      op = 0x6000 | (imm5 & 0xF) << 6 | rn << 3 | rd;
      break;  // STR rt, [rn, #imm]
    case 10:
      op = 0x7800 | imm5 << 6 | rn << 3 | rd;
      break;  // LDRB rt, [rn, #imm]
    case 11:
      op = 0x7000 | imm5 << 6 | rn << 3 | rd;
      break;  // STRB rt, [rn, #imm]
    case 12:
      op = 0x4800 | rd << 8 | (imm8 & 0x0F);
      break;  // LDR rt, [pc, #imm]
    default:
      op = 0xD000 | random.below(14) << 8 | (imm8 & 0x1F);
      break;  // B<cond> forward
  }
  return static_cast<std::uint16_t>(op);
}

// A literal-pool word: an SRAM or peripheral address, or a plain constant.
std::uint32_t randomLiteral(Random& random) {
  switch (random.below(4)) {
    case 0:
      return 0x20000000 | (random.below(0x1000) << 2);
    case 1: {
      // Two draws in two statements: the order of operands in one expression is unspecified.
      const std::uint32_t block = random.below(0x40) << 12;
      return 0x40000000 | block | (random.below(0x40) << 2);
    }
    case 2:
      return 0x50000000 | (random.below(0x100) << 4);
    default:
      return static_cast<std::uint32_t>(random.next());
  }
}

// Fills [position, end) with functions and returns their entry addresses (even).
std::vector<std::uint32_t> putCode(ImageBuilder& image, std::uint32_t end, Random& random) {
  std::vector<std::uint32_t> functions;

  // The default handler first: "B ." keeps an unexpected interrupt from running wild.
  functions.push_back(image.position());
  image.putHalfword(0xE7FE);
  image.alignToWord();

  constexpr std::uint32_t kLargestFunction = 2 + 2 * 96 + 2 + 2 + 4 * 6;
  while (image.position() + kLargestFunction <= end) {
    functions.push_back(image.position());
    image.putHalfword(0xB5F0);  // PUSH {r4-r7, lr}
    const std::uint32_t instructions = 8 + random.below(88);
    for (std::uint32_t i = 0; i < instructions; ++i) {
      if (functions.size() > 2 && random.below(12) == 0 && i + 1 < instructions) {
        putBranchWithLink(image, functions[1 + random.below(functions.size() - 2)]);
        ++i;
      } else {
        image.putHalfword(randomThumbInstruction(random));
      }
    }
    image.putHalfword(0xBDF0);  // POP {r4-r7, pc}
    image.alignToWord();
    const std::uint32_t literals = random.below(7);
    for (std::uint32_t i = 0; i < literals; ++i) image.putWord(randomLiteral(random));
  }
  while (image.position() < end) image.putHalfword(kThumbNop);
  return functions;
}

void putVectorTable(ImageBuilder& image, const std::vector<std::uint32_t>& functions,
                    Random& random) {
  const std::uint32_t defaultHandler = functions[0] | 1;
  const std::uint32_t reset = functions[1] | 1;
  const auto handler = [&] { return functions[2 + random.below(functions.size() - 2)] | 1; };

  std::array<std::uint32_t, kVectorTableSize / 4> vectors{};
  vectors[0] = kInitialStackPointer;
  vectors[1] = reset;
  vectors[2] = defaultHandler;  // NMI
  vectors[3] = handler();       // HardFault
  vectors[11] = handler();      // SVCall
  vectors[14] = handler();      // PendSV
  vectors[15] = handler();      // SysTick
  for (std::size_t irq = 16; irq < vectors.size(); ++irq) {
    vectors[irq] = random.below(3) == 0 ? handler() : defaultHandler;
  }
  for (std::size_t i = 0; i < vectors.size(); ++i) image.putWordAt(4 * i, vectors[i]);
}

std::uint16_t byteSum(const std::vector<std::uint8_t>& bytes, std::uint32_t length) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < length; ++i) sum += bytes[i];
  return static_cast<std::uint16_t>(sum);
}

// Moves the table's byte sum to the value that makes the sum over [0, length) equal `target`.
// Every byte moves by as little as possible, round after round over the table.
void trimCalibrationTable(std::vector<std::uint8_t>& bytes, std::uint32_t tableStart,
                          std::uint32_t length, std::uint16_t target) {
  std::uint32_t tableSum = 0;
  for (std::uint32_t i = 0; i < kCalibrationTableSize; ++i) tableSum += bytes[tableStart + i];
  const std::uint32_t restSum = byteSum(bytes, length) - tableSum;

  // The table sum must be congruent to `wanted` modulo 0x10000 and lie in [0, 255 * size].
  const std::uint32_t wanted = (target - restSum) & 0xFFFF;
  const std::uint32_t tableMax = 255 * kCalibrationTableSize;
  std::int64_t goal = wanted;
  for (std::int64_t candidate = wanted; candidate <= tableMax; candidate += 0x10000) {
    if (std::llabs(candidate - tableSum) < std::llabs(goal - tableSum)) goal = candidate;
  }

  std::int64_t remaining = goal - static_cast<std::int64_t>(tableSum);
  for (std::uint32_t i = 0; remaining != 0; i = (i + 1) % kCalibrationTableSize) {
    std::uint8_t& b = bytes[tableStart + i];
    if (remaining > 0 && b < 0xFF) {
      ++b;
      --remaining;
    } else if (remaining < 0 && b > 0x00) {
      --b;
      ++remaining;
    }
  }
}

std::vector<std::uint8_t> buildImage(const VariantPlan& plan, std::uint64_t seedOffset,
                                     std::uint32_t* entryPoint) {
  Random random(plan.seed + (seedOffset << 8));
  ImageBuilder image(plan.imageSize);

  const std::uint32_t sizeWord = plan.imageSize - kSizeWordSize;
  const std::uint32_t versionBlock = sizeWord - kVersionBlockSize;
  const std::uint32_t calibrationTable = versionBlock - kCalibrationTableSize;

  image.seek(kVectorTableSize);
  const std::vector<std::uint32_t> functions = putCode(image, calibrationTable, random);
  image.seek(0);
  putVectorTable(image, functions, random);
  *entryPoint = functions[1] | 1;

  std::vector<std::uint8_t>& bytes = image.bytes();
  for (std::uint32_t i = 0; i < kCalibrationTableSize; ++i)
    bytes[calibrationTable + i] = random.byte();

  char version[kVersionBlockSize] = {};
  std::snprintf(version, sizeof version, "Quellpad FW %s 20180309", plan.build.c_str());
  std::memcpy(&bytes[versionBlock], version, sizeof version);

  image.putWordAt(sizeWord, plan.imageSize);  // top byte 0x00: the image ends in 0x00
  std::copy(kTestFirmwareMark.begin(), kTestFirmwareMark.end(), bytes.begin());

  trimCalibrationTable(bytes, calibrationTable, plan.lengthField, plan.loaderChecksum);
  return bytes;
}

class HexWriter {
 public:
  void record(std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
              std::size_t count) {
    std::uint32_t sum =
        static_cast<std::uint32_t>(count) + (address >> 8) + (address & 0xFF) + type;
    text_ += ':';
    putByte(static_cast<std::uint8_t>(count));
    putByte(static_cast<std::uint8_t>(address >> 8));
    putByte(static_cast<std::uint8_t>(address));
    putByte(type);
    for (std::size_t i = 0; i < count; ++i) {
      putByte(data[i]);
      sum += data[i];
    }
    putByte(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    text_ += '\n';
    ++lines_;
  }
  const std::string& text() const { return text_; }
  std::size_t lines() const { return lines_; }

 private:
  void putByte(std::uint8_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text_ += kDigits[value >> 4];
    text_ += kDigits[value & 0xF];
  }
  std::string text_;
  std::size_t lines_ = 0;
};

std::string toIntelHex(const std::vector<std::uint8_t>& bytes, std::uint32_t entryPoint) {
  HexWriter hex;
  std::uint32_t upperWord = 0xFFFFFFFF;
  for (std::uint32_t address = 0; address < bytes.size(); address += 16) {
    if ((address >> 16) != upperWord) {
      upperWord = address >> 16;
      const std::uint8_t base[2] = {static_cast<std::uint8_t>(upperWord >> 8),
                                    static_cast<std::uint8_t>(upperWord)};
      hex.record(0x04, 0, base, 2);
    }
    const std::size_t count = std::min<std::size_t>(16, bytes.size() - address);
    hex.record(0x00, static_cast<std::uint16_t>(address), &bytes[address], count);
  }
  const std::uint8_t start[4] = {
      static_cast<std::uint8_t>(entryPoint >> 24), static_cast<std::uint8_t>(entryPoint >> 16),
      static_cast<std::uint8_t>(entryPoint >> 8), static_cast<std::uint8_t>(entryPoint)};
  hex.record(0x05, 0, start, 4);
  hex.record(0x01, 0, nullptr, 0);
  return hex.text();
}

bool check(bool condition, const VariantPlan& plan, const char* what) {
  if (!condition) std::fprintf(stderr, "gen_firmware: %s: %s\n", plan.fileName, what);
  return condition;
}

constexpr char kUsage[] =
    "usage: gen_firmware [--seed N] OUTPUT_DIR\n"
    "Writes the four test firmware texts (Memo5.hex, Memo6.hex, Memo2.hex, Memo7.hex) into\n"
    "OUTPUT_DIR, which is created if missing. Without --seed (or with 0) they are the\n"
    "repository's texts byte for byte; another N gives other texts of the same shape.\n"
    "Generated filler, marked as test firmware: nothing a controller can run.\n";

// The folder the texts go to, made if it is missing, as `mkdir -p` would; a clear error names
// the folder when it cannot be (a file in its place, no permission), rather than the first
// text that could then not be opened.
bool makeOutputFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "gen_firmware: %s: cannot create this folder: %s\n", folder.c_str(),
                 error.message().c_str());
    return false;
  }
  if (!std::filesystem::is_directory(folder, error)) {
    std::fprintf(stderr, "gen_firmware: %s: not a folder\n", folder.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seedOffset = 0;
  std::vector<std::string> folders;
  bool understood = true;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      // --help answers whatever else the line holds, as quellpad-flash's does.
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--seed" && i + 1 < argc) {
      const char* digits = argv[++i];
      char* end = nullptr;
      errno = 0;
      seedOffset = std::strtoull(digits, &end, 10);
      understood =
          understood && digits[0] >= '0' && digits[0] <= '9' && *end == '\0' && errno != ERANGE;
    } else if (argument.size() > 1 && argument[0] == '-') {
      understood = false;  // an unknown option, or --seed without its number
    } else {
      folders.push_back(argument);
    }
  }
  if (!understood || folders.size() != 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& outputDir = folders.front();
  if (!makeOutputFolder(outputDir)) return 1;

  for (const VariantPlan& plan : plans()) {
    std::uint32_t entryPoint = 0;
    const std::vector<std::uint8_t> image = buildImage(plan, seedOffset, &entryPoint);
    const std::string text = toIntelHex(image, entryPoint);

    // What the boot loaders will report, whichever generation answers.
    const bool ok = check(byteSum(image, plan.lengthField) == plan.loaderChecksum, plan,
                          "sum below the length field is not the expected checksum") &&
                    check(byteSum(image, plan.imageSize) == plan.loaderChecksum, plan,
                          "sum over the whole image is not the expected checksum") &&
                    check(textCarriesTestMark(text), plan, "the text does not carry the test mark");
    if (!ok) return 1;

    const std::string path = outputDir + "/" + plan.fileName;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      std::perror(("gen_firmware: " + path).c_str());
      return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
      std::fprintf(stderr, "gen_firmware: %s: write failed\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
