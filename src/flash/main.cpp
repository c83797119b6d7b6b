// quellpad-flash: the updater's Update run from a terminal (see --help).
#include "flash/program.h"

int main(int argc, char* argv[]) {
  return flash::runProgram(argc, argv);
}
