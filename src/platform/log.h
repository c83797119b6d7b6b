// Logging categories of the device link and the ISP exchange. Warnings show by default;
// the step-by-step trace is switched on with QT_LOGGING_RULES="quellpad.*.debug=true".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDevice)  // "quellpad.device": discovery, opening, transfers
Q_DECLARE_LOGGING_CATEGORY(lcIsp)     // "quellpad.isp": ISP commands, replies, run steps
