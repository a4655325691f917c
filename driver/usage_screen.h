#pragma once

#include <string_view>

#include "platform/console.h"

namespace kesto {

// Prints the syntax screen, naming the program the way argument 0 calls it.
void print_usage_screen(Console& console, std::string_view program_path);

}  // namespace kesto
