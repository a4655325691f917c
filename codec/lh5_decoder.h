// The lh5 decoder: a pull engine that turns the packed data of a member back into
// its bytes, one chunk of up to 8192 bytes at a time.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "codec/codec_state.h"
#include "codec/lh5_format.h"

namespace kesto {

inline constexpr unsigned kSymbolTableBits = 12;
inline constexpr unsigned kSmallTableBits = 8;
// Inner nodes of the codes that are longer than a lookup table's index.
inline constexpr unsigned kTreeNodeCount = 2 * kSymbolCount - 1;
// Packed bytes are fetched from the input this many at a time.
inline constexpr size_t kInputBlockSize = 4096;

// Where the bit input stands. bit_buffer holds the next held_bits bits of the stream, most
// significant first, and below them either zeros or the stream's next bits; its top 16 bits
// are the window through which codes are looked up. The stream is the member's packed_count bytes (0xFF for each byte past the
// end of the file or of the bytes in memory), followed by zero bits.
struct BitInput {
    uint64_t bit_buffer = 0;
    unsigned held_bits = 0;
    // The next byte of input_block to move into bit_buffer, and the end of the bytes there.
    size_t input_pos = 0;
    size_t input_end = 0;
};

// Where the packed bytes come from: a file from its current position, or bytes in memory.
struct PackedSource {
    std::FILE* file = nullptr;
    const uint8_t* bytes = nullptr;
    size_t bytes_left = 0;
};

// The decoder's tables and state for the member in hand; owned by the Codec.
struct DecoderState {
    PackedSource input;
    // The stream bytes fetched into input_block so far, the zeros past the packed data included.
    uint64_t fetched_bytes = 0;
    std::array<uint8_t, kInputBlockSize> input_block{};
    BitInput bits;

    std::array<uint8_t, kSymbolCount> symbol_lengths{};
    // Table entries hold a symbol and its code length together (lh5_decode_table.h).
    std::array<uint16_t, size_t{1} << kSymbolTableBits> symbol_table{};
    // Serves the code-length alphabet and then, in the same block, the distance alphabet.
    std::array<uint8_t, kLengthCodeCount> small_lengths{};
    std::array<uint16_t, size_t{1} << kSmallTableBits> small_table{};
    // Node numbers start at the alphabet's size; a link of 0 means no node yet.
    std::array<uint16_t, kTreeNodeCount> tree_left{};
    std::array<uint16_t, kTreeNodeCount> tree_right{};

    // The shorter of the two literal code lengths at which the fast loop looks up the code behind
    // a literal before the literal's own length is known; 0 where the block's literals are too
    // spread over lengths for that to pay.
    uint8_t pair_base = 0;

    // The symbols of the block still to come (a header count of 0 stands for 65536); at 0, a
    // block header comes next.
    uint32_t block_symbols_left = 0;
    // A match whose copy did not fit the previous chunk.
    uint16_t copy_left = 0;
    uint16_t copy_from = 0;
};

// Prepares the codec's decoder for one member whose packed data starts at the position of
// input; codec.packed_count must hold the member's packed size.
void decoder_start(CodecState& codec, std::FILE* input);

// Prepares the codec's decoder for one member whose packed data is the n bytes in memory (the
// stream reads past them as past the end of a file); codec.packed_count must hold the member's
// packed size.
void decoder_start_in_memory(CodecState& codec, const uint8_t* bytes, size_t n);

// Gives the number of stream bits that the decoding has taken so far.
uint64_t consumed_bits(const DecoderState& d);

// Lets go of the member's input, so that no stale stream or bytes stay behind in the decoder.
void decoder_finish(CodecState& codec);

// Writes the next count (1 to 8192) decoded bytes to buffer[0..count). The same 8192-byte
// buffer must come back on every call, with count 8192 on all calls but a member's last:
// it is the dictionary that matches are copied from.
void decode_chunk(CodecState& codec, size_t count, uint8_t* buffer);

}  // namespace kesto
