// The step at which a run failed, in the words of the log.
//
// The update code names the failed step only in its log ("connect failed: get part ID",
// "programming failed: continuation reply (...)"); it knows nothing of any front end. While
// an object of this class lives, the ISP category's info messages are enabled and the
// failure lines among them are kept, so the terminal can name the step. The messages are
// still printed exactly when the user's logging rules ask for them.
#pragma once

#include <string>

namespace flash {

class FailureLog {
 public:
  FailureLog();   // installs a logging filter and handler in front of the current ones
  ~FailureLog();  // puts them back
  FailureLog(const FailureLog&) = delete;
  FailureLog& operator=(const FailureLog&) = delete;

  // The failure line logged since the last clear(), empty when none was.
  const std::string& failure() const { return failure_; }
  void clear() { failure_.clear(); }

 private:
  friend struct FailureLogHooks;
  std::string failure_;
};

}  // namespace flash
