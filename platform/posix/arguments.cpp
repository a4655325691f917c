#include "platform/arguments.h"

#include <unistd.h>

// Declared by unistd.h on some systems only.
extern char** environ;

namespace kesto {

std::vector<std::string> process_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::vector<std::string> process_environment() {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
    return environment;
}

}  // namespace kesto
