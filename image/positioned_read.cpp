/*
 * Reads and measures C streams by seeking first, so a call leaves the stream's position changed.
 */
#include "image/positioned_read.h"

#include <limits>

namespace kesto {

size_t read_at(std::FILE* file, int64_t offset, uint8_t* dst, size_t n) {
    // Offsets past long's range are refused here, before the cast for fseek.
    if (!file || offset < 0 || offset > std::numeric_limits<long>::max()) return 0;
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    return std::fread(dst, 1, n, file);
}

int64_t file_length(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    return std::ftell(file);
}

}  // namespace kesto
