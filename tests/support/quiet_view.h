// A view that keeps the progress and shows nothing: for tests of the run that read its record.
#pragma once

#include <string>

#include "update/update_view.h"

namespace testing_support {

class QuietView : public UpdateView {
 public:
  void setProgress(int position) override { position_ = position; }
  int progress() const override { return position_; }
  void setCaption(const std::string&) override {}
  void processPendingMessages() override {}

 private:
  int position_ = 0;
};

}  // namespace testing_support
