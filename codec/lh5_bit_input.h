// The decoder's bit input: packed bytes are read ahead a block at a time and moved into a
// 64-bit buffer, so that one refill serves a whole token. The hot loop works on a copy of
// the BitInput, which the compiler can keep in registers.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/codec_state.h"
#include "codec/lh5_decoder.h"

namespace kesto {

// The 64-bit value of eight stream bytes, first byte most significant (the order of the bits).
inline uint64_t load_be64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
}

// Gives the next block of the stream to input_block: up to packed_count bytes from the file,
// 0xFF for each of them the source no longer has, and zeros once packed_count is used up.
void fetch_input_block(CodecState& codec, DecoderState& d, BitInput& in);

// Moves input bytes one at a time until 56 to 63 bits are held; fetches blocks as needed.
void fill_bits_slowly(CodecState& codec, DecoderState& d, BitInput& in);

// Tops the bit buffer up to 56 to 63 held bits: room for a symbol code, a distance code and its
// extra bits, which together take at most 44.
inline void fill_bits(CodecState& codec, DecoderState& d, BitInput& in) {
    if (in.input_end - in.input_pos < 8) [[unlikely]] {
        fill_bits_slowly(codec, d, in);
        return;
    }
    in.bit_buffer |= load_be64(d.input_block.data() + in.input_pos) >> in.held_bits;
    const unsigned whole_bytes = (63 - in.held_bits) >> 3;
    in.input_pos += whole_bytes;
    // Below the held bits lie the first bits of the next byte: the stream's own bits, which
    // the next refill moves in again at the same place.
    in.held_bits += whole_bytes * 8;
}

// Gives the next 16 bits of the stream; needs at least 16 held bits.
inline unsigned peek_window(const BitInput& in) { return static_cast<unsigned>(in.bit_buffer >> 48); }

// Gives the next n (1 to 16) bits as a number without dropping them; needs n held bits.
inline unsigned peek_bits(const BitInput& in, unsigned n) { return static_cast<unsigned>(in.bit_buffer >> (64 - n)); }

// Drops n (0 to 16) bits; needs at least n held bits.
inline void skip_bits(BitInput& in, unsigned n) {
    in.bit_buffer <<= n;
    in.held_bits -= n;
}

// Gives the next n (0 to 16) bits of the stream as a number and drops them.
inline unsigned take_bits(CodecState& codec, DecoderState& d, unsigned n) {
    if (d.bits.held_bits < n) fill_bits(codec, d, d.bits);
    const unsigned value = n == 0 ? 0 : peek_bits(d.bits, n);
    skip_bits(d.bits, n);
    return value;
}

}  // namespace kesto
