// verify_firmware: checks the four firmware texts of a folder before the build embeds them.
//
//   verify_firmware FOLDER
//   verify_firmware -h | --help
//
// Reads FOLDER/Memo5.hex, Memo6.hex, Memo2.hex and Memo7.hex (the names of the variant
// table) and checks each against its row of the table. Every text that breaks a rule gets one
// line on stderr, "FILE:LINE: rule broken"; the exit status is then 1 (2 for a wrong call).
// Every text that passes gets one line on stdout: its size, its byte sums beside the checksum
// the variant table expects the boot loader to report (information: the two need not agree),
// and whether it is test firmware. The status is then 0. A FOLDER that is not there is one
// line naming it, with status 2, rather than four texts that cannot be read.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "firmware_check.h"

namespace {

template <typename... Args>
std::string format(const char* pattern, Args... args) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

constexpr char kUsage[] =
    "usage: verify_firmware FOLDER\n"
    "Checks FOLDER's Memo5.hex, Memo6.hex, Memo2.hex and Memo7.hex against the variant table\n"
    "before a build embeds them: one line on stderr per text that breaks a rule\n"
    "(FILE:LINE: rule), one line on stdout per text that passes. Exit status: 0 all pass,\n"
    "1 a text breaks a rule, 2 a wrong call or no such folder.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  struct stat folder {};
  if (stat(argv[1], &folder) != 0 || !S_ISDIR(folder.st_mode)) {
    std::fprintf(stderr, "verify_firmware: %s: no such folder\n", argv[1]);
    return 2;
  }
  bool allFit = true;
  for (const HardwareVariant& variant : hardwareVariants()) {
    const std::string path = std::string(argv[1]) + "/" + variant.textName;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s:1: cannot be read: %s\n", path.c_str(), std::strerror(errno));
      allFit = false;
      continue;
    }
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    FirmwareFacts facts;
    if (const auto fault = checkFirmwareText(text, variant, &facts)) {
      std::fprintf(stderr, "%s:%zu: %s\n", path.c_str(), fault->line, fault->rule.c_str());
      allFit = false;
      continue;
    }
    std::string sums = format("byte sum 0x%04X", facts.fullSum);
    if (facts.lengthField != facts.size)
      sums += format(" (0x%04X below the length field %u)", facts.streamSum, facts.lengthField);
    std::printf("%s: variant %u, %u bytes, %s; the boot loader is expected to report 0x%04X%s\n",
                variant.textName, variant.variantIndex, facts.size, sums.c_str(),
                variant.expectedChecksum, facts.carriesTestMark ? "; TEST FIRMWARE (marked)" : "");
  }
  return allFit ? 0 : 1;
}
