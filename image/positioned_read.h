// Reads at a file offset that never reach past the end of the file or of the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kesto {

// Gives the number of bytes read from file offset `offset` into dst (at most n); 0 when the
// offset lies outside the file or cannot be reached.
size_t read_at(std::FILE* file, int64_t offset, uint8_t* dst, size_t n);

// Gives the length of the open file, or -1 when it cannot be found.
int64_t file_length(std::FILE* file);

}  // namespace kesto
