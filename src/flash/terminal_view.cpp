/*
 * Turns the callbacks of an update run into progress percentages and one "variant" event on the
 * shared Output. startRun() clears what an earlier run left, so it has to come before that run's
 * callbacks. setCaption() only stores its text; loaderIdentified() sends it, so a caption set
 * later is absent from the event.
 */
#include "flash/terminal_view.h"

#include <cstdio>

#include "words/words.h"

namespace flash {

std::string printableIdentification(const std::array<std::uint8_t, 12>& bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (byte == 0) break;  // the text ends early
    // Bytes 0x41 0x0A 0x42 0x00 give "A?B"; with no zero byte the text has all 12 characters.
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
  erasingBegun_ = false;
  output_.progress(0);
}

void TerminalView::streamBegins(std::uint32_t imageSize) {
  runProgress_.streamBegins(imageSize);
}

void TerminalView::endRun() {
  output_.endProgress();
}

void TerminalView::setProgress(int position) {
  // The raw position is kept for progress() to return unchanged, while the output gets the
  // percentage, read only after runProgress_ has the new position.
  position_ = position;
  runProgress_.positionSet(position);
  output_.progress(runProgress_.percent());
}

void TerminalView::setCaption(const std::string& caption) {
  caption_ = caption;
}

void TerminalView::loaderIdentified(const LoaderIdentity& loader) {
  // The connect sequence has just chosen the variant from the boot loader's answer.
  if (Output::Device* device = output_.device()) {
    // Recorded only when the output has a device; the event below goes out either way.
    device->loaderVersion = loader.version;
    device->variant = loader.variantIndex;
  }
  // A one-byte version such as 0x1A needs five bytes with its terminator.
  char version[8];
  std::snprintf(version, sizeof version, "0x%02X", loader.version);
  const std::string identification = printableIdentification(loader.identification);
  output_.event(
      "variant",
      {{"identification", QString::fromStdString(identification)},
       {"loaderVersion", version},
       {"variant", loader.variantIndex},
       {"caption", QString::fromStdString(caption_)}},
      // In a batch the controller's line says it.
      output_.oneLinePerRun()
          ? std::string()
          : words::format(
                words::tr("Boot loader {version}, {identification}: variant {variant} "
                          "({caption})"),
                {words::Value("version", version), words::Value("identification", identification),
                 words::Value("variant", std::to_string(loader.variantIndex)),
                 words::Value("caption", caption_)}));
}

}  // namespace flash
