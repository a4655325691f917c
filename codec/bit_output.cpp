#include "codec/lh5_block_coder.h"

namespace kesto {

namespace {

// Hands over one completed byte, unless the packed data has caught up with the input read so
// far: then the member is to be stored and the packed output is abandoned.
inline void complete_byte(CodecState& codec, BlockCoderState& coder, unsigned byte) {
    if (codec.packed_count >= codec.unpacked_count) {
        codec.store_instead = true;
        return;
    }
    if (coder.output_used == coder.output.size()) flush_coder_output(coder);
    coder.output[coder.output_used++] = static_cast<uint8_t>(byte);
    ++codec.packed_count;
}

}  // namespace

void flush_coder_output(BlockCoderState& coder) {
    if (coder.output_used == 0) return;
    if (std::fwrite(coder.output.data(), 1, coder.output_used, coder.out) != coder.output_used) {
        fatal_error("Unable to write");
    }
    coder.output_used = 0;
}

void emit_bits(CodecState& codec, BlockCoderState& coder, unsigned n, unsigned value) {
    value &= (1u << n) - 1;
    if (n < coder.free_bits) {
        coder.free_bits -= n;
        coder.pending_byte = static_cast<uint8_t>(coder.pending_byte | (value << coder.free_bits));
        return;
    }
    n -= coder.free_bits;
    complete_byte(codec, coder, coder.pending_byte | (value >> n));
    if (n < 8) {
        coder.free_bits = 8 - n;
        coder.pending_byte = static_cast<uint8_t>(value << coder.free_bits);
        return;
    }
    complete_byte(codec, coder, (value >> (n - 8)) & 0xFF);
    coder.free_bits = 16 - n;
    coder.pending_byte = static_cast<uint8_t>(value << coder.free_bits);
}

}  // namespace kesto
