// The codec's counted reads and writes: every byte of a member's unpacked data passes through
// running_crc on its way in (packing) or out (unpacking).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "codec/module_codec.h"

namespace kesto {

// Reads up to n bytes; adds the count obtained to unpacked_count and feeds them to running_crc.
size_t read_counted(Codec& codec, std::FILE* in, uint8_t* buffer, size_t n);

// Writes n bytes, feeding them to running_crc; a short write ends the run with "Unable to write".
void write_counted(Codec& codec, std::FILE* out, const uint8_t* buffer, size_t n);

}  // namespace kesto
