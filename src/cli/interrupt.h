#pragma once

#include <string>
#include <vector>

namespace kestrum {

// Ctrl-C asks the walk to stop; a second one ends the process at once. The build picks the
// platform's way: a signal handler, or the console's control handler on Windows.
void InstallInterruptHandler();
bool InterruptRequested();

// The arguments after the program's name, in UTF-8 whatever the system's code page.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace kestrum
