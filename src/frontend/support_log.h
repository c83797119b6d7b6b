// The device and ISP log ("quellpad.device", "quellpad.isp") as the user asks for it on the
// command line, the same in both programs:
//   -v, --verbose   every message of both categories on standard error;
//   --log FILE      every message of both categories in FILE, which starts with the time, the
//                   program's version and the firmware it carries;
//   neither         no log line on standard error: only sentences for people reach it.
// Messages of other categories (Qt's own) go on as before.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct SupportLogRequest {
  bool verbose = false;
  std::string file;  // empty: no log file
};

class SupportLog {
 public:
  // Installs a logging filter and message handler in front of the current ones. `header`
  // opens the file (the version text).
  SupportLog(const SupportLogRequest& request, std::string_view header);
  ~SupportLog();  // puts the previous filter and handler back, closes the file
  SupportLog(const SupportLog&) = delete;
  SupportLog& operator=(const SupportLog&) = delete;

  // Empty when the file was opened (or none was asked for); otherwise why it was not, in
  // words for a person.
  const std::string& fileError() const { return fileError_; }

 private:
  friend struct SupportLogHooks;
  struct File;
  bool verbose_ = false;
  std::unique_ptr<File> file_;
  std::string fileError_;
};
