// The run's view in a terminal: what the window shows with its progress bar and caption,
// said as progress and an event naming the hardware variant.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "flash/flash_output.h"
#include "flash/run_progress.h"
#include "update/update_view.h"

namespace flash {

// The boot loader's identification text as printable characters (others become '?').
std::string printableIdentification(const std::array<std::uint8_t, 12>& bytes);

class TerminalView : public UpdateView {
 public:
  // `letEventsThrough` runs wherever the run lets pending messages through.
  TerminalView(Output& output, std::function<void()> letEventsThrough);

  void startRun();
  void endRun();
  // The caption the connect sequence chose for this hardware, empty before it has.
  const std::string& caption() const { return caption_; }
  // Whether this run has begun handing over the first packet, which erases APROM.
  bool erasingBegun() const { return erasingBegun_; }

  // ---- UpdateView ----
  void setProgress(int position) override;
  int progress() const override { return position_; }
  void setCaption(const std::string& caption) override;
  void processPendingMessages() override { letEventsThrough_(); }
  void loaderIdentified(const LoaderIdentity& loader) override;
  void streamBegins(std::uint32_t imageSize) override;
  void erasingBegins() override { erasingBegun_ = true; }

 private:
  Output& output_;
  std::function<void()> letEventsThrough_;
  RunProgress runProgress_;
  int position_ = 0;
  std::string caption_;
  bool erasingBegun_ = false;
};

}  // namespace flash
