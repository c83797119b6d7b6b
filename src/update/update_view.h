// What the Update run needs of the window: the progress bar, the caption, and a way to let
// pending messages through between packets. The run decides; the window only shows.
#pragma once

#include <string>

class UpdateView {
 public:
  virtual ~UpdateView() = default;
  virtual void setProgress(int position) = 0;  // ProgressBar1, 0..550
  virtual int progress() const = 0;
  virtual void setCaption(const std::string& caption) = 0;
  virtual void processPendingMessages() = 0;
};
