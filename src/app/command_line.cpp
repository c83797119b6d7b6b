#include "app/command_line.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "core/updater_state.h"
#include "image/intel_hex.h"
#include "update/firmware_guard.h"
#include "update/firmware_variants.h"
#include "update/hardware_variants.h"

namespace {

constexpr std::string_view kProgram = "quellpad-updater";

// Qt's own options, which the application object takes off the command line after us (one or
// two leading dashes, as Qt accepts them): those that take the next argument as their value,
// and those that stand alone.
constexpr std::array<std::string_view, 12> kQtOptionsWithValue = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb",
                                                      "sync"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view candidate : names)
    if (candidate == name) return true;
  return false;
}

std::string helpText() {
  std::string text;
  text += "Usage: quellpad-updater [OPTION]\n";
  text += "Rewrites the firmware of a Quellpad controller over USB. Without an option the\n";
  text += "window opens and shows what to do.\n\n";
  text += "Options:\n";
  text += "  -h, --help     show this help and exit\n";
  text += "  -v, --version  show the version and the firmware this build carries, and exit\n";
  text += "Qt's own options (-platform, -style, ...) are passed to Qt.\n\n";
  text += "Environment:\n";
  text += "  " + std::string(kAllowTestFirmwareVariable) +
          "=1  let a build that carries test firmware program a controller\n";
  return text;
}

// The image's size as the reader finds it, or 0 when the text does not read.
std::uint32_t imageSize(const FirmwareVariant& firmware) {
  const std::vector<std::string_view> lines = splitLines(firmware.text);
  std::vector<std::uint8_t> image(kApromImageCapacity);
  ImageInfo info;
  if (!readIntelHexLines(lines, kApromImageCapacity, image, info)) return 0;
  return info.size;
}

}  // namespace

std::string versionText() {
  std::string text = std::string(kProgram) + " " + QUELLPAD_VERSION;
  if (carriesTestFirmware()) text += " (test firmware)";
  text += "\nFirmware carried inside:\n";
  // The checksum is the variant table's: what the boot loader reports after programming the
  // vendor's image, given with the texts (not computed from them).
  for (const FirmwareVariant& firmware : firmwareVariants()) {
    const HardwareVariant* variant = variantByIndex(firmware.variantIndex);
    const std::uint32_t size = imageSize(firmware);
    char line[160];
    if (size != 0 && variant != nullptr) {
      std::snprintf(
          line, sizeof line, "  variant %-2u  %s.hex  %6u bytes  expected checksum 0x%04X  %s\n",
          firmware.variantIndex, std::string(firmware.memoName).c_str(), size,
          variant->expectedChecksum, firmware.testFirmware ? "test firmware" : "firmware");
    } else {
      std::snprintf(line, sizeof line, "  variant %-2u  %s.hex  does not read\n",
                    firmware.variantIndex, std::string(firmware.memoName).c_str());
    }
    text += line;
  }
  return text;
}

std::optional<int> handleCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err) {
  const std::span<const char* const> arguments(argv + 1, argc > 1 ? argc - 1 : 0);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      out << helpText();
      return 0;
    }
    if (argument == "-v" || argument == "--version") {
      out << versionText();
      return 0;
    }
    std::string_view name = argument;
    if (name.starts_with("--")) name.remove_prefix(1);
    if (name.size() > 1 && name[0] == '-') {
      name.remove_prefix(1);
      const std::size_t equals = name.find('=');
      if (equals != std::string_view::npos && contains(kQtOptionsWithValue, name.substr(0, equals)))
        continue;
      if (contains(kQtFlags, name) || name.starts_with("qmljsdebugger=")) continue;
      if (contains(kQtOptionsWithValue, name) && i + 1 < arguments.size()) {
        ++i;  // its value
        continue;
      }
    }
    err << kProgram << ": unknown option or argument '" << argument << "'\n"
        << "Try 'quellpad-updater --help' for the options.\n";
    return 2;
  }
  return std::nullopt;
}
