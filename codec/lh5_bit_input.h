// The decoder's bit input: packed bytes are read ahead a block at a time and moved
// into a 64-bit buffer, so that one refill serves a whole token.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codec/codec_state.h"
#include "codec/lh5_decoder.h"

namespace kesto {

// Gives the next block of the stream to input_block: up to packed_count bytes from the file,
// 0xFF for each of them the file no longer has, and zeros once packed_count is used up.
inline void fetch_input_block(Codec& codec, DecoderState& d) {
    size_t n = d.input_block.size();
    if (codec.packed_count == 0) {
        d.input_block.fill(0);
    } else {
        n = std::min<size_t>(n, codec.packed_count);
        const size_t got = d.input ? std::fread(d.input_block.data(), 1, n, d.input) : 0;
        std::fill(d.input_block.begin() + static_cast<std::ptrdiff_t>(got),
                  d.input_block.begin() + static_cast<std::ptrdiff_t>(n), uint8_t{0xFF});
        codec.packed_count -= static_cast<uint32_t>(n);
    }
    d.input_pos = 0;
    d.input_end = n;
}

// Tops bit_buffer up to at least 57 held bits: room for a symbol code, a distance code and
// its extra bits, which together take at most 44.
inline void fill_bits(Codec& codec, DecoderState& d) {
    if (d.held_bits > 56) return;
    if (d.input_end - d.input_pos >= 8) {
        const uint8_t* p = d.input_block.data() + d.input_pos;
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word = (word << 8) | p[i];
        d.bit_buffer |= word >> d.held_bits;
        const unsigned whole_bytes = (63 - d.held_bits) >> 3;
        d.input_pos += whole_bytes;
        d.held_bits += whole_bytes * 8;
        // The bits of the next byte that did not fit are fetched again on the next refill.
        d.bit_buffer &= ~uint64_t{0} << (64 - d.held_bits);
        return;
    }
    while (d.held_bits <= 56) {
        if (d.input_pos == d.input_end) fetch_input_block(codec, d);
        d.bit_buffer |= uint64_t{d.input_block[d.input_pos++]} << (56 - d.held_bits);
        d.held_bits += 8;
    }
}

// Gives the next 16 bits of the stream; needs at least 16 held bits.
inline unsigned peek_window(const DecoderState& d) { return static_cast<unsigned>(d.bit_buffer >> 48); }

// Drops n (0 to 16) bits; needs at least n held bits.
inline void skip_bits(DecoderState& d, unsigned n) {
    d.bit_buffer <<= n;
    d.held_bits -= n;
}

// Gives the next n (0 to 16) bits of the stream as a number and drops them.
inline unsigned take_bits(Codec& codec, DecoderState& d, unsigned n) {
    if (d.held_bits < n) fill_bits(codec, d);
    const unsigned value = n == 0 ? 0 : static_cast<unsigned>(d.bit_buffer >> (64 - n));
    skip_bits(d, n);
    return value;
}

}  // namespace kesto
