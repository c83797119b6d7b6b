// The share of a run that the terminal shows, from the positions the run gives the bar.
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "flash/run_progress.h"
#include "update/programming_run.h"

namespace {

// The positions of a run of `packets` continuation packets, as the run sets them, with a
// step back after the packets whose (0-based) index is in `resent`.
std::vector<int> streamPositions(int packets, const std::vector<int>& resent = {}) {
  std::vector<int> positions{16, 17, 18};
  int position = 18;
  for (int packet = 0; packet < packets; ++packet) {
    position = std::min(position + 1, kProgressStreamCap);
    positions.push_back(position);
    for (int again : resent) {
      if (again != packet) continue;
      positions.push_back(--position);
      position = std::min(position + 1, kProgressStreamCap);
      positions.push_back(position);
    }
  }
  return positions;
}

int percentAfter(std::uint32_t imageSize, const std::vector<int>& positions) {
  flash::RunProgress progress;
  progress.start();
  for (int position : {1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 14}) progress.positionSet(position);
  progress.streamBegins(imageSize);
  progress.positionSet(15);
  for (int position : positions) progress.positionSet(position);
  return progress.percent();
}

TEST(RunProgress, NothingBeforeTheImageIsKnown) {
  flash::RunProgress progress;
  progress.start();
  for (int position : {1, 2, 3, 4, 14}) progress.positionSet(position);
  EXPECT_EQ(progress.percent(), 0);
}

struct Share {
  const char* name;
  std::uint32_t imageSize;
  std::vector<int> positions;
  int percent;
};
// Test names show the case, not its bytes.
void PrintTo(const Share& c, std::ostream* os) {
  *os << c.name;
}

class RunShare : public testing::TestWithParam<Share> {};

TEST_P(RunShare, FollowsThePacketsPastTheBarsCap) {
  EXPECT_EQ(percentAfter(GetParam().imageSize, GetParam().positions), GetParam().percent);
}

// 82316 bytes: the first packet's 48, then 1470 packets of 56 (the last one 52): 1488 steps.
INSTANTIATE_TEST_SUITE_P(
    Flash, RunShare,
    testing::Values(Share{"FirstPacketAnswered", 82316, streamPositions(0), 18 * 100 / 1488},
                    Share{"AtTheBarsCap", 82316, streamPositions(521), (18 + 521) * 100 / 1488},
                    Share{"HalfWay", 82316, streamPositions(726), (18 + 726) * 100 / 1488},
                    Share{"AllButOne", 82316, streamPositions(1469), 99},
                    Share{"AllSent", 82316, streamPositions(1470), 100},
                    Share{"ResendsBelowAndAtTheCap", 82316, streamPositions(1470, {3, 700, 1400}),
                          100},
                    Share{"ResendAtTheCapStepsBack", 82316, streamPositions(744, {743}),
                          (18 + 744) * 100 / 1488},
                    Share{"ImageInTheFirstPacket", 48, streamPositions(0), 100},
                    Share{"OneByteMore", 49, streamPositions(0), 18 * 100 / 19}),
    [](const testing::TestParamInfo<Share>& info) { return info.param.name; });

}  // namespace
