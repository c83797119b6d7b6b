#include "flash/worker.h"

#include "flash/session.h"
#include "unix/shutdown_signals.h"

namespace flash {

int runWorker(const Options& options, const Output::Sink& out) {
  Output output(true, {out, [](const std::string&) {}, false});
  ShutdownSignals signals;
  Session session(options, output);
  QObject::connect(&signals, &ShutdownSignals::received, &session, &Session::signalReceived);
  return session.run();
}

}  // namespace flash
