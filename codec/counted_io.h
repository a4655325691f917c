// The codec's counted reads and writes: every byte of a member's unpacked data passes through
// running_crc on its way in (packing) or out (unpacking).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "codec/codec_state.h"

namespace kesto {

// Ends the packing of a component that has grown past kLargestComponent (RefusedMemberError); the
// packer names the component in the message.
[[noreturn]] void throw_oversized_component();

// Reads up to n bytes; adds the count obtained to unpacked_count and feeds them to running_crc. A
// component that grows past kLargestComponent is refused: a source that never ends is no component.
size_t read_counted(CodecState& codec, std::FILE* in, uint8_t* buffer, size_t n);

// Writes n bytes, feeding them to running_crc; a short write ends the run with "Unable to write".
void write_counted(CodecState& codec, std::FILE* out, const uint8_t* buffer, size_t n);

}  // namespace kesto
