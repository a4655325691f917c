// Bytes from the system's source of randomness, for names nobody can guess beforehand.
#pragma once

#include <cstddef>

namespace kesto {

// Fills the n bytes (at most 256) from the system's random source; gives whether it could.
bool draw_random(unsigned char* bytes, size_t n);

}  // namespace kesto
