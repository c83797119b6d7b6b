// The log's sink on systems with Qt: each category is a Qt logging category, so that
// QT_LOGGING_RULES, a front end's filter rules and its message handler all apply as they do
// to Qt's own lines.
#include <QLoggingCategory>

#include "platform/log/log_sink.h"

Q_LOGGING_CATEGORY(lcQtDevice, "quellpad.device", QtWarningMsg)
Q_LOGGING_CATEGORY(lcQtIsp, "quellpad.isp", QtWarningMsg)

namespace logging::sink {
namespace {

const QLoggingCategory& qtCategory(Category category) {
  return category == Category::Device ? lcQtDevice() : lcQtIsp();
}

QtMsgType qtType(Level level) {
  switch (level) {
    case Level::Debug:
      return QtDebugMsg;
    case Level::Info:
      return QtInfoMsg;
    case Level::Warning:
      break;
  }
  return QtWarningMsg;
}

}  // namespace

bool enabled(Category category, Level level) {
  return qtCategory(category).isEnabled(qtType(level));
}

void write(Category category, Level level, const char* line) {
  const QMessageLogger logger(nullptr, 0, nullptr, qtCategory(category).categoryName());
  switch (level) {
    case Level::Debug:
      logger.debug("%s", line);
      break;
    case Level::Info:
      logger.info("%s", line);
      break;
    case Level::Warning:
      logger.warning("%s", line);
      break;
  }
}

}  // namespace logging::sink
