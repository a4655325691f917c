// The back half of the lh5 encoder: buffers literals and matches, builds static Huffman
// codes for each block from its own frequencies, and writes the block header and the coded
// tokens as the bit stream that the lh5 decoder reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#include "codec/codec_state.h"
#include "codec/lh5_format.h"

namespace kesto {

inline constexpr size_t kTokenBufferLargest = 16384;
inline constexpr size_t kTokenBufferSmallest = 4096;
// A group of eight tokens takes at most a flag byte and eight matches of three bytes.
inline constexpr size_t kGroupRoom = 24;
inline constexpr size_t kCoderOutputSize = 8192;

// Decides whether a work area of the given name and size may be had: lets the tests refuse
// memory. An empty gate grants everything.
using AreaGate = std::function<bool(std::string_view area, size_t bytes)>;

struct BlockCoderState {
    std::unique_ptr<uint8_t[]> token_buffer;
    size_t token_buffer_size = 0;
    size_t token_pos = 0;
    size_t flag_pos = 0;
    uint8_t flag_mask = 0;

    // Counts of the alphabet's symbols, then of the inner nodes that the code construction adds.
    std::array<uint16_t, 2 * kSymbolCount - 1> symbol_freq{};
    std::array<uint16_t, 2 * kDistanceCodeCount - 1> distance_freq{};
    std::array<uint16_t, 2 * kLengthCodeCount - 1> length_code_freq{};

    std::array<uint8_t, kSymbolCount> symbol_lengths{};
    std::array<uint16_t, kSymbolCount> symbol_codes{};
    // First the code-length alphabet of a block, then its distance alphabet.
    std::array<uint8_t, kLengthCodeCount> small_lengths{};
    std::array<uint16_t, kLengthCodeCount> small_codes{};

    std::array<uint16_t, 2 * kSymbolCount - 1> tree_left{};
    std::array<uint16_t, 2 * kSymbolCount - 1> tree_right{};

    // Bits are filled into the pending byte from its most significant end.
    uint8_t pending_byte = 0;
    unsigned free_bits = 8;

    // Completed bytes wait here before they go to the output stream in larger writes.
    std::FILE* out = nullptr;
    std::array<uint8_t, kCoderOutputSize> output{};
    size_t output_used = 0;
};

// Gives a block coder with the largest token buffer that can be had, from 16384 bytes down
// by nine tenths at a time; ends the run with "Out of memory." below 4096 bytes.
std::unique_ptr<BlockCoderState> make_block_coder(const AreaGate& gate = {});

// Prepares for one member whose packed bytes go to out; makes the coder on the run's first use.
void coder_start(CodecState& codec, std::FILE* out);

// Buffers one token: a literal (symbol below 256) or a match (symbol 256 + length - 3, distance
// 0 to 8191 counted back from the byte before the match's first byte).
void queue_token(CodecState& codec, unsigned symbol, unsigned distance);

// Sends the last block and completes the last byte, unless the member is to be stored.
void coder_finish(CodecState& codec);

// Appends the low n bits (0 to 16) of value to the bit stream, most significant first.
void emit_bits(CodecState& codec, BlockCoderState& coder, unsigned n, unsigned value);

// Builds the Huffman code of an alphabet of n symbols from freq (2n - 1 entries: the symbols,
// then room for the inner nodes) into lengths and codes. Gives the root: an inner node (n or
// more) when at least two symbols occur, else the only symbol (0 when none does).
unsigned build_huffman_code(CodecState& codec, BlockCoderState& coder, unsigned n, uint16_t* freq,
                            uint8_t* lengths, uint16_t* codes);

// Gives the bit length of a distance: 0 for 0, else the position of its highest 1 bit plus one.
unsigned distance_bit_length(unsigned distance);

// Counts the code-length codes that will send the symbol lengths into length_code_freq.
void count_length_codes(BlockCoderState& coder);

// Writes the symbol lengths in the code-length alphabet held in small_lengths/small_codes.
void write_symbol_lengths(CodecState& codec, BlockCoderState& coder);

// Writes the m lengths of small_lengths: their count in count_width bits, then each length;
// after the entry at special_index - 1, a 2-bit count of the zero lengths skipped up to index 5.
void write_small_lengths(CodecState& codec, BlockCoderState& coder, unsigned m, unsigned count_width,
                         unsigned special_index);

// Sends the completed bytes that wait in the coder to its output stream.
void flush_coder_output(BlockCoderState& coder);

}  // namespace kesto
