/*
 * Routes the log messages of this program's own categories to a file, to standard error, to both
 * or to neither, and leaves other categories to the handler that was there before. The constructor
 * opens the file and then puts a filter and a handler into Qt's process-wide logging; the filter
 * decides which levels are produced, the handler where each message goes. Both are plain
 * functions, so they find the live object through a file-level pointer, and one SupportLog at a
 * time is what this state can hold.
 */
#include "frontend/support_log.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <cerrno>
#include <cstdio>
#include <cstring>

struct SupportLog::File {
  std::FILE* stream = nullptr;
  ~File() {
    if (stream != nullptr) std::fclose(stream);
  }
};

namespace {

// The final dot belongs to the match: "quellpad.isp" is ours, a category named "quellpadx" is not.
constexpr const char* kOurCategoryPrefix = "quellpad.";

bool ours(const char* category) {
  return category != nullptr &&
         std::strncmp(category, kOurCategoryPrefix, std::strlen(kOurCategoryPrefix)) == 0;
}

const char* levelName(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return "debug";
    case QtInfoMsg:
      return "info";
    case QtWarningMsg:
      return "warning";
    case QtCriticalMsg:
      return "critical";
    case QtFatalMsg:
      return "fatal";
  }
  return "?";
}

SupportLog* current = nullptr;
QLoggingCategory::CategoryFilter previousFilter = nullptr;
QtMessageHandler previousHandler = nullptr;

}  // namespace

struct SupportLogHooks {
  static void filter(QLoggingCategory* category) {
    // The earlier filter goes first, so its rules still hold for other categories and the levels
    // enabled below override it for ours.
    if (previousFilter != nullptr) previousFilter(category);
    if (current == nullptr || !ours(category->categoryName())) return;
    // Everything of ours when someone reads it; the handler decides where it goes.
    if (current->verbose_ || current->file_) {
      category->setEnabled(QtDebugMsg, true);
      category->setEnabled(QtInfoMsg, true);
      category->setEnabled(QtWarningMsg, true);
    }
  }

  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (current == nullptr || !ours(context.category)) {
      // Only foreign messages are passed on. One of ours ends in this function even when neither
      // output is on, which is what keeps it off standard error.
      if (previousHandler != nullptr) previousHandler(type, context, message);
      return;
    }
    if (current->file_) {
      const QByteArray time = QTime::currentTime().toString("HH:mm:ss.zzz").toUtf8();
      // A warning gives a line such as "12:34:56.789 quellpad.isp warning: text". The flush after
      // each line keeps the log complete up to the last message if the program dies.
      std::fprintf(current->file_->stream, "%s %s %s: %s\n", time.constData(), context.category,
                   levelName(type), message.toUtf8().constData());
      std::fflush(current->file_->stream);
    }
    if (current->verbose_) {
      std::fprintf(stderr, "%s: %s\n", context.category, message.toUtf8().constData());
      std::fflush(stderr);
    }
  }
};

SupportLog::SupportLog(const SupportLogRequest& request, std::string_view header)
    : verbose_(request.verbose) {
  if (!request.file.empty()) {
    // Mode "w" empties an existing file, so a log holds one session. On failure file_ stays null
    // and the handler skips the file.
    std::FILE* stream = std::fopen(request.file.c_str(), "w");
    if (stream == nullptr) {
      fileError_ =
          "the log file " + request.file + " could not be written (" + std::strerror(errno) + ")";
    } else {
      file_ = std::make_unique<File>();
      file_->stream = stream;
      const QByteArray started = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
      // The precision bounds the read, since a string_view need not end in a null character.
      std::fprintf(stream, "Log started %s\n%.*s\n", started.constData(),
                   static_cast<int>(header.size()), header.data());
      std::fflush(stream);
    }
  }
  // Set before the installs, because installFilter() runs the new filter over the existing
  // categories at once. previousFilter is still null during that pass, hence the null test in
  // filter().
  current = this;
  previousHandler = qInstallMessageHandler(&SupportLogHooks::handle);
  previousFilter = QLoggingCategory::installFilter(&SupportLogHooks::filter);
}

SupportLog::~SupportLog() {
  // Both hooks are taken out while the object is still whole; file_ closes only after this body,
  // when no new message is sent to it.
  QLoggingCategory::installFilter(previousFilter);
  qInstallMessageHandler(previousHandler);
  current = nullptr;
}
