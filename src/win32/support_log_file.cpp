/*
 * Creates the log with its header and, when that fails, tells the user on stderr and in a message
 * box. The writer hands its reason back through `error`, an English clause that the teller sets
 * into a translated sentence.
 */
#include "win32/support_log_file.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontend/version_text.h"
#include "platform/windows/win32_text.h"
#include "words/words.h"

namespace win32ui {

bool startSupportLog(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    error = "the log file " + path + " could not be written (" + std::strerror(errno) + ")";
    return false;
  }
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::fprintf(file, "Log started %04u-%02u-%02uT%02u:%02u:%02u.%03u\n%s\n", now.wYear, now.wMonth,
               now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
               versionText("quellpad-updater").c_str());
  const bool written = std::ferror(file) == 0;
  // fclose writes out what stdio still buffers, so a full disk may show only here. It stands first
  // in the condition so that the file is closed even after a failed write.
  if (std::fclose(file) != 0 || !written) {
    error = "the log file " + path + " could not be written";
    return false;
  }
  return true;
}

void tellSupportLogFailure(const std::string& error) {
  std::fprintf(stderr, "quellpad-updater: %s\n", error.c_str());
  // The reason is the system's, in English as the log has it; the sentence around it is the
  // person's.
  const std::wstring text = win32::wideFromUtf8(words::format(
      words::tr("The updater could not start: {reason}."), {words::Value("reason", error)}));
  MessageBoxW(nullptr, text.c_str(), L"Quellpad Updater", MB_OK | MB_ICONERROR);
}

}  // namespace win32ui
