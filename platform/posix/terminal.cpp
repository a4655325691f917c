#include "platform/terminal.h"

#include <unistd.h>

namespace kesto {

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

// A terminal here takes the escape sequences as they are, and the streams carry bytes unchanged.
bool prepare_standard_streams() { return true; }

}  // namespace kesto
