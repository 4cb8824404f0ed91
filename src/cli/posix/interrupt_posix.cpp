/*
 * Records Ctrl-C in a flag that the program polls through InterruptRequested once
 * InstallInterruptHandler has run, and hands over the command-line arguments as strings.
 */
#include <signal.h>

#include "cli/interrupt.h"

namespace kestrum {
namespace {

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
  g_interrupted = 1;
  signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the process at once
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested() { return g_interrupted != 0; }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // argv[0], the program name, is left out, so an argc of 1 gives an empty vector.
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace kestrum
