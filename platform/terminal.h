// What the process's standard streams are connected to, as far as the console needs to know.
#pragma once

#include <cstdio>

namespace kesto {

// Whether the stream writes to (or reads from) a terminal that a user watches.
bool is_terminal(std::FILE* stream);

// Readies the process's standard streams for the console: bytes pass as they are, and a terminal
// on standard output acts on the escape sequences of colours where it can. Gives whether it does.
bool prepare_standard_streams();

}  // namespace kesto
