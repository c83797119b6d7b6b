/*
 * Listens to Qt's logging to catch the line that names a failed step. The filter switches the ISP
 * category's info messages on, the handler keeps matching lines and drops what the user did not
 * ask for, and the rest goes to the previous handler.
 */
#include "flash/failure_log.h"

#include <QLoggingCategory>
#include <cstring>

namespace flash {
namespace {

constexpr const char* kIspCategory = "quellpad.isp";
// How the connect sequence and the programming run begin the line that names their step.
constexpr const char* kFailurePrefixes[] = {"connect failed: ", "programming failed: "};

// Qt takes plain function pointers, so the static hooks reach the object through this pointer.
// There is one slot: two FailureLog objects must not live at once.
FailureLog* current = nullptr;
QLoggingCategory::CategoryFilter previousFilter = nullptr;
QtMessageHandler previousHandler = nullptr;
bool userAsksForIspInfo = false;

}  // namespace

struct FailureLogHooks {
  static void filter(QLoggingCategory* category) {
    if (previousFilter != nullptr) previousFilter(category);
    if (std::strcmp(category->categoryName(), kIspCategory) != 0) return;
    // Read before the next line forces info on; afterwards the user's own choice could no longer
    // be seen.
    userAsksForIspInfo = category->isInfoEnabled();
    category->setEnabled(QtInfoMsg, true);
  }

  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool ispInfo = type == QtInfoMsg && context.category != nullptr &&
                         std::strcmp(context.category, kIspCategory) == 0;
    if (ispInfo && current != nullptr) {
      for (const char* prefix : kFailurePrefixes)
        if (message.startsWith(QLatin1String(prefix))) current->failure_ = message.toStdString();
    }
    if (ispInfo && !userAsksForIspInfo) return;  // enabled only for us
    if (previousHandler != nullptr) previousHandler(type, context, message);
  }
};

FailureLog::FailureLog() {
  current = this;
  previousHandler = qInstallMessageHandler(&FailureLogHooks::handle);
  previousFilter = QLoggingCategory::installFilter(&FailureLogHooks::filter);
}

FailureLog::~FailureLog() {
  QLoggingCategory::installFilter(previousFilter);
  qInstallMessageHandler(previousHandler);
  current = nullptr;
}

}  // namespace flash
