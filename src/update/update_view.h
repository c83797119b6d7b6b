// What an Update run needs of its front end, and all it tells it: the progress bar, the
// caption, a way to let pending messages through, the moment the boot loader is open and the
// boot loader's version and variant once known, the size of the stream. The run decides; the front
// end only shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// What the boot loader told of itself in answer to the version request.
struct LoaderIdentity {
  std::uint8_t version = 0;
  std::array<std::uint8_t, 12> identification{};  // as sent; not always printable
  std::uint8_t variantIndex = 0;                  // 8, 15, 16 or 17; 0: no known hardware
};

class UpdateView {
 public:
  virtual ~UpdateView() = default;
  virtual void setProgress(int position) = 0;  // the window's bar: 0..550
  virtual int progress() const = 0;
  virtual void setCaption(const std::string& caption) = 0;
  // Repaint, animate, take device changes, a close or a signal. Called through the one hook
  // (core/pending_messages.h) while the run goes on, never from inside itself.
  virtual void processPendingMessages() = 0;
  // The boot loader has been opened: the run begins talking to it (the window hides Update
  // and starts the transfer animation here).
  virtual void bootLoaderOpened() {}
  // The identification text chose a variant (after setCaption with its caption).
  virtual void loaderIdentified(const LoaderIdentity& /*loader*/) {}
  // The image is loaded and the stream is about to begin: `imageSize` bytes follow.
  virtual void streamBegins(std::uint32_t /*imageSize*/) {}
  // The first packet, which erases APROM, is being handed to the system: from here on, ending
  // the connection leaves the controller without working firmware.
  virtual void erasingBegins() {}
};
