// The process's command line and environment as the run sees them: UTF-8 text on every system.
#pragma once

#include <string>
#include <vector>

namespace kesto {

// Gives the words of the command line, the program's name first. argc and argv are what the C
// runtime handed to main; a system whose command line is wider text reads its own.
std::vector<std::string> process_arguments(int argc, char** argv);

// Gives the environment as NAME=value entries.
std::vector<std::string> process_environment();

}  // namespace kesto
