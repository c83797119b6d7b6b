#include "flash/run_progress.h"

#include <algorithm>

#include "isp/isp_packet.h"

namespace flash {

void RunProgress::start() {
  *this = RunProgress{};
}

void RunProgress::streamBegins(std::uint32_t imageSize) {
  const std::uint32_t first = static_cast<std::uint32_t>(isp::kFirstPacketDataSize);
  const std::uint32_t chunk = static_cast<std::uint32_t>(isp::kContinueDataSize);
  packetsInStream_ = imageSize <= first ? 0 : (imageSize - first + chunk - 1) / chunk;
  packetsSent_ = 0;
  sized_ = true;
}

void RunProgress::positionSet(int position) {
  if (streaming_) {
    // At the bar's cap a step forward sets the same position again; only a step back lowers it.
    packetsSent_ += position < position_ ? -1 : 1;
  } else {
    fixedStepsDone_ = std::clamp(position, fixedStepsDone_, kLastFixedStep);
    streaming_ = position >= kLastFixedStep;
  }
  position_ = position;
}

int RunProgress::percent() const {
  // Until the image is loaded the run's length is not known; the steps before it are short.
  if (!sized_) return 0;
  const std::int64_t total = kLastFixedStep + static_cast<std::int64_t>(packetsInStream_);
  const std::int64_t sent =
      std::clamp<std::int64_t>(packetsSent_, 0, static_cast<std::int64_t>(packetsInStream_));
  return static_cast<int>((fixedStepsDone_ + sent) * 100 / total);
}

}  // namespace flash
