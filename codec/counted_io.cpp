/*
 * Carries a member's unpacked bytes through stdio and the running CRC; only reading advances
 * unpacked_count.
 */
#include "codec/counted_io.h"

#include "codec/crc16.h"

namespace kesto {

void throw_oversized_component() { throw RefusedMemberError("component over the size limit"); }

size_t read_counted(CodecState& codec, std::FILE* in, uint8_t* buffer, size_t n) {
    const size_t got = std::fread(buffer, 1, n, in);
    // Comparing with the room left, before the count moves, keeps a count that starts within the
    // limit from passing it or wrapping.
    if (got > kLargestComponent - codec.unpacked_count) throw_oversized_component();
    codec.unpacked_count += static_cast<uint32_t>(got);
    codec.running_crc = crc16_update(codec.running_crc, buffer, got);
    return got;
}

void write_counted(CodecState& codec, std::FILE* out, const uint8_t* buffer, size_t n) {
    if (std::fwrite(buffer, 1, n, out) != n) fatal_error("Unable to write");
    codec.running_crc = crc16_update(codec.running_crc, buffer, n);
}

}  // namespace kesto
