#include "codec/lh5_bit_input.h"

namespace kesto {

namespace {

// Gives up to n packed bytes from the source to out; gives how many it had.
size_t take_packed_bytes(PackedSource& source, uint8_t* out, size_t n) {
    if (source.file) return std::fread(out, 1, n, source.file);
    const size_t got = std::min(n, source.bytes_left);
    if (got > 0) std::memcpy(out, source.bytes, got);
    source.bytes += got;
    source.bytes_left -= got;
    return got;
}

}  // namespace

void fetch_input_block(CodecState& codec, DecoderState& d, BitInput& in) {
    size_t n = d.input_block.size();
    if (codec.packed_count == 0) {
        d.input_block.fill(0);
    } else {
        n = std::min<size_t>(n, codec.packed_count);
        const size_t got = take_packed_bytes(d.input, d.input_block.data(), n);
        std::fill(d.input_block.begin() + static_cast<std::ptrdiff_t>(got),
                  d.input_block.begin() + static_cast<std::ptrdiff_t>(n), uint8_t{0xFF});
        codec.packed_count -= static_cast<uint32_t>(n);
    }
    d.fetched_bytes += n;
    in.input_pos = 0;
    in.input_end = n;
}

void fill_bits_slowly(CodecState& codec, DecoderState& d, BitInput& in) {
    // Whole bytes from fewer than 56 held bits stop at 63 at most: a fast refill shifts a word by
    // the held count, which must stay below 64.
    while (in.held_bits < 56) {
        if (in.input_pos == in.input_end) fetch_input_block(codec, d, in);
        in.bit_buffer |= uint64_t{d.input_block[in.input_pos++]} << (56 - in.held_bits);
        in.held_bits += 8;
    }
}

}  // namespace kesto
