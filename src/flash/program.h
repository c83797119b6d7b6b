// The whole of quellpad-flash around a session: the command line, the log for support, the
// streams and the signals. Its main() calls it; so does quellpad-flash-demo's, after plugging
// its virtual controller (the backend is chosen by linking).
#pragma once

namespace flash {

int runProgram(int argc, char* argv[]);

}  // namespace flash
