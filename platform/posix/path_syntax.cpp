/*
 * Holds the POSIX path rules: "/tmp" has root length 1, "tmp" 0.
 */
#include "platform/path_syntax.h"

namespace kesto {

bool is_path_separator(char c) { return c == '/'; }

size_t path_root_length(std::string_view path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

}  // namespace kesto
