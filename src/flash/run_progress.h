// How far a run has come, as a share of all its steps, from the positions the run gives the
// window's progress bar.
//
// The run moves the bar through fixed positions for its first steps (1 to 18: connect, first
// packet) and then one step per data packet, stepping back one after a resent packet. The
// window's bar stops at 539 after the first 521 data packets; the run goes on setting it
// there once per packet. Counting those calls, not the positions, gives a share that follows
// the bytes sent all the way to the end.
#pragma once

#include <cstdint>

namespace flash {

class RunProgress {
 public:
  // The run is about to write the stream's first packet, which erases APROM: from here on the
  // write may be under way (a signal can be taken while it waits) or done.
  static constexpr int kFirstPacketMayHaveGone = 16;
  static constexpr int kLastFixedStep = 18;  // the reply to the first packet of the stream

  // A new run; nothing done yet.
  void start();
  // The image is loaded: its size tells how many data packets follow the first one.
  void streamBegins(std::uint32_t imageSize);
  // The run set the bar to `position`.
  void positionSet(int position);
  // 0 to 100; 0 until the stream's size is known.
  int percent() const;

 private:
  int position_ = 0;
  int fixedStepsDone_ = 0;
  bool streaming_ = false;
  bool sized_ = false;  // streamBegins has told the image's size
  std::uint32_t packetsInStream_ = 0;
  std::int64_t packetsSent_ = 0;  // forward steps minus steps back
};

}  // namespace flash
