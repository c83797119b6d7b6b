// verify_firmware: checks the four firmware texts of a folder before the build embeds them.
//
//   verify_firmware FOLDER
//
// Reads FOLDER/Memo5.hex, Memo6.hex, Memo2.hex and Memo7.hex (the names of the variant
// table) and checks each against its row of the table. Every text that breaks a rule gets one
// line on stderr, "FILE:LINE: rule broken"; the exit status is then 1 (2 for a wrong call),
// else 0 and nothing is printed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "firmware_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: verify_firmware FOLDER\n");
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
    if (const auto fault = checkFirmwareText(text, variant)) {
      std::fprintf(stderr, "%s:%zu: %s\n", path.c_str(), fault->line, fault->rule.c_str());
      allFit = false;
    }
  }
  return allFit ? 0 : 1;
}
