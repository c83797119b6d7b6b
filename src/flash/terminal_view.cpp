#include "flash/terminal_view.h"

#include <cstdio>

#include "core/updater_state.h"

namespace flash {

std::string printableIdentification(const std::array<std::uint8_t, 12>& bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (byte == 0) break;  // the text ends early
    text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
  }
  return text;
}

TerminalView::TerminalView(Output& output, std::function<void()> letEventsThrough)
    : output_(output), letEventsThrough_(std::move(letEventsThrough)) {}

void TerminalView::startRun() {
  runProgress_.start();
  position_ = 0;
  caption_.clear();
  output_.progress(0);
}

void TerminalView::streamBegins(std::uint32_t imageSize) {
  runProgress_.streamBegins(imageSize);
}

void TerminalView::endRun() {
  output_.endProgress();
}

void TerminalView::setProgress(int position) {
  position_ = position;
  runProgress_.positionSet(position);
  output_.progress(runProgress_.percent());
}

void TerminalView::setCaption(const std::string& caption) {
  // The connect sequence has just chosen the variant from the boot loader's answer.
  caption_ = caption;
  if (Output::Device* device = output_.device()) {
    device->loaderVersion = state.loaderVersion;
    device->variant = state.variantIndex;
  }
  char version[8];
  std::snprintf(version, sizeof version, "0x%02X", state.loaderVersion);
  const std::string identification = printableIdentification(state.versionBytes);
  output_.event("variant",
                {{"identification", QString::fromStdString(identification)},
                 {"loaderVersion", version},
                 {"variant", state.variantIndex},
                 {"caption", QString::fromStdString(caption)}},
                // In a batch the controller's line says it.
                output_.oneLinePerRun()
                    ? std::string()
                    : "Boot loader " + std::string(version) + ", " + identification + ": variant " +
                          std::to_string(state.variantIndex) + " (" + caption + ")");
}

}  // namespace flash
