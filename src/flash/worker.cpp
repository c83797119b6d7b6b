#include "flash/worker.h"

#include <sys/prctl.h>

#include "flash/session.h"
#include "unix/shutdown_signals.h"

namespace flash {

int runWorker(const Options& options, const Output::Sink& out) {
  // Started as /proc/self/exe (the very program its parent runs, even if an upgrade has
  // replaced the file since), it would be listed as "exe" by ps and top.
  prctl(PR_SET_NAME, "quellpad-flash");
  Output output(true, {out, [](const std::string&) {}, false});
  ShutdownSignals signals;
  Session session(options, output);
  QObject::connect(&signals, &ShutdownSignals::received, &session, &Session::signalReceived);
  return session.run();
}

}  // namespace flash
