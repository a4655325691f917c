/*
 * Collects the literals and matches of a member in a token buffer while counting their symbols,
 * and turns each bufferful into a block with its own Huffman codes. A member runs through
 * coder_start, then queue_token for each token, then coder_finish; the two latter use the coder
 * that the first puts in place. A block is coded in two passes, since its codes can be built only
 * once its counts are complete: the header with the code lengths goes out first, then the buffered
 * tokens are replayed through the codes. Once store_instead is set, replaying and finishing stop
 * early.
 */
#include "codec/lh5_block_coder.h"

#include <algorithm>
#include <new>

namespace kesto {

namespace {

// Emits the code of one symbol; a code of length 0 (an alphabet of one symbol) takes no bits.
inline void emit_code(CodecState& codec, BlockCoderState& coder, const uint8_t* lengths,
                      const uint16_t* codes, unsigned symbol) {
    emit_bits(codec, coder, lengths[symbol], codes[symbol]);
}

// Gives n less the trailing zero lengths.
unsigned used_length_count(const uint8_t* lengths, unsigned n) {
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

// Gives the number of zero lengths from index i on, stopping at n.
unsigned zero_run(const uint8_t* lengths, unsigned i, unsigned n) {
    unsigned z = 0;
    while (i + z < n && lengths[i + z] == 0) ++z;
    return z;
}

// Replays the buffered tokens of the block as codes; stops as soon as the member is to be stored.
void replay_tokens(CodecState& codec, BlockCoderState& coder, unsigned token_count) {
    const uint8_t* buffer = coder.token_buffer.get();
    size_t pos = 0;
    // The layout is the one queue_token writes: a flag byte ahead of each eight tokens, its
    // highest bit for the first of them, then one byte per literal or three per match.
    unsigned flags = 0;
    for (unsigned i = 0; i < token_count && !codec.store_instead; ++i) {
        if (i % 8 == 0) flags = buffer[pos++];
        if (flags & (0x80u >> (i % 8))) {
            emit_code(codec, coder, coder.symbol_lengths.data(), coder.symbol_codes.data(),
                      buffer[pos] + kFirstMatchSymbol);
            const unsigned distance = (unsigned{buffer[pos + 1]} << 8) | buffer[pos + 2];
            pos += 3;
            const unsigned k = distance_bit_length(distance);
            emit_code(codec, coder, coder.small_lengths.data(), coder.small_codes.data(), k);
            // The class k already tells the highest 1 bit, so only the bits below it follow.
            // Distance 300 has k = 9 and sends 300 - 256 = 44 in 8 bits; distances 0 and 1 need
            // nothing more.
            if (k > 1) emit_bits(codec, coder, k - 1, distance);
        } else {
            emit_code(codec, coder, coder.symbol_lengths.data(), coder.symbol_codes.data(),
                      buffer[pos++]);
        }
    }
}

// Codes the buffered tokens as one block: token count, code lengths, then the tokens.
void send_block(CodecState& codec, BlockCoderState& coder) {
    const unsigned root = build_huffman_code(codec, coder, kSymbolCount, coder.symbol_freq.data(),
                                             coder.symbol_lengths.data(), coder.symbol_codes.data());
    // Each token adds one to a symbol count, so the root's count is the number of tokens, also
    // when the root is the only symbol.
    const unsigned token_count = coder.symbol_freq[root];
    emit_bits(codec, coder, kBlockCountBits, token_count);
    if (root >= kSymbolCount) {
        count_length_codes(coder);
        const unsigned root2 =
            build_huffman_code(codec, coder, kLengthCodeCount, coder.length_code_freq.data(),
                               coder.small_lengths.data(), coder.small_codes.data());
        if (root2 >= kLengthCodeCount) {
            write_small_lengths(codec, coder, kLengthCodeCount, kLengthCodeCountBits,
                                kLengthCodeSpecialIndex);
        } else {
            emit_bits(codec, coder, kLengthCodeCountBits, 0);
            emit_bits(codec, coder, kLengthCodeCountBits, root2);
        }
        write_symbol_lengths(codec, coder);
    } else {
        // With a single symbol all lengths are 0 and its code takes no bits: a count of 0 is
        // followed by the symbol itself in place of the lengths.
        emit_bits(codec, coder, kLengthCodeCountBits, 0);
        emit_bits(codec, coder, kLengthCodeCountBits, 0);
        emit_bits(codec, coder, kSymbolCountBits, 0);
        emit_bits(codec, coder, kSymbolCountBits, root);
    }
    // This overwrites small_lengths and small_codes, so the symbol lengths, which are sent in the
    // code-length alphabet held there, have to be written before it.
    const unsigned root3 =
        build_huffman_code(codec, coder, kDistanceCodeCount, coder.distance_freq.data(),
                           coder.small_lengths.data(), coder.small_codes.data());
    if (root3 >= kDistanceCodeCount) {
        write_small_lengths(codec, coder, kDistanceCodeCount, kDistanceCountBits, 0);
    } else {
        emit_bits(codec, coder, kDistanceCountBits, 0);
        emit_bits(codec, coder, kDistanceCountBits, root3);
    }
    replay_tokens(codec, coder, token_count);
    // Only the alphabet's own counts need clearing; build_huffman_code sets the entries of inner
    // nodes before it reads them.
    std::fill_n(coder.symbol_freq.begin(), kSymbolCount, uint16_t{0});
    std::fill_n(coder.distance_freq.begin(), kDistanceCodeCount, uint16_t{0});
}

}  // namespace

std::unique_ptr<BlockCoderState> make_block_coder(const AreaGate& gate) {
    auto coder = std::make_unique<BlockCoderState>();
    size_t size = kTokenBufferLargest;
    for (;;) {
        if (!gate || gate("token_buffer", size)) {
            // The nothrow form gives null when memory is short, which lets the loop try a smaller
            // size instead of ending in an exception.
            coder->token_buffer.reset(new (std::nothrow) uint8_t[size]());
            if (coder->token_buffer) break;
        }
        // The division comes first and drops the remainder: 16384 is followed by 1638 * 9 = 14742,
        // then 13266. The last size tried is 4131, as the next one, 3717, is below the limit.
        size = size / 10 * 9;
        if (size < kTokenBufferSmallest) fatal_error("Out of memory.");
    }
    coder->token_buffer_size = size;
    return coder;
}

unsigned distance_bit_length(unsigned distance) {
    unsigned k = 0;
    while (distance != 0) {
        ++k;
        distance >>= 1;
    }
    return k;
}

void coder_start(CodecState& codec, std::FILE* out) {
    if (!codec.block_coder) codec.block_coder = make_block_coder();
    BlockCoderState& coder = *codec.block_coder;
    coder.token_buffer[0] = 0;
    std::fill_n(coder.symbol_freq.begin(), kSymbolCount, uint16_t{0});
    std::fill_n(coder.distance_freq.begin(), kDistanceCodeCount, uint16_t{0});
    coder.token_pos = 0;
    coder.flag_pos = 0;
    // A mask of 0 makes the first queue_token open a new group, with its flag byte at position 0.
    coder.flag_mask = 0;
    coder.free_bits = 8;
    coder.pending_byte = 0;
    coder.out = out;
    coder.output_used = 0;
}

void queue_token(CodecState& codec, unsigned symbol, unsigned distance) {
    BlockCoderState& coder = *codec.block_coder;
    // The mask walks from 0x80 down to 0x01 through a group; the ninth shift gives 0, which starts
    // the next group.
    coder.flag_mask = static_cast<uint8_t>(coder.flag_mask >> 1);
    if (coder.flag_mask == 0) {
        coder.flag_mask = 0x80;
        // A new group of eight tokens needs up to 25 bytes: the block ends before it may not fit.
        if (coder.token_pos >= coder.token_buffer_size - kGroupRoom) {
            // With a buffer of 16384 bytes the block ends from position 16360 on. A group opened
            // at 16359 can still take its 25 bytes, the last one at index 16383.
            send_block(codec, coder);
            if (codec.store_instead) return;
            coder.token_pos = 0;
        }
        coder.flag_pos = coder.token_pos;
        coder.token_buffer[coder.token_pos++] = 0;
    }
    uint8_t* buffer = coder.token_buffer.get();
    // Only the low byte is kept: a match of length 10 is symbol 263 and is stored as 7. The flag
    // bit set below is what tells it from the literal 7.
    buffer[coder.token_pos++] = static_cast<uint8_t>(symbol);
    ++coder.symbol_freq[symbol];
    if (symbol >= kFirstMatchSymbol) {
        buffer[coder.flag_pos] |= coder.flag_mask;
        buffer[coder.token_pos++] = static_cast<uint8_t>(distance >> 8);
        buffer[coder.token_pos++] = static_cast<uint8_t>(distance);
        ++coder.distance_freq[distance_bit_length(distance)];
    }
}

void coder_finish(CodecState& codec) {
    BlockCoderState& coder = *codec.block_coder;
    if (!codec.store_instead) {
        // queue_token sends a full block only when a further token arrives, so the last tokens are
        // still in the buffer here.
        send_block(codec, coder);
        // Seven zero bits complete a byte that holds at least one bit, and are too few to add a
        // whole byte when the stream already ends on a byte boundary.
        emit_bits(codec, coder, 7, 0);
    }
    flush_coder_output(coder);
}

// Takes the same decisions as write_symbol_lengths, and the two must change together: a code used
// there but not counted here would have length 0 and vanish from the stream.
void count_length_codes(BlockCoderState& coder) {
    auto& freq = coder.length_code_freq;
    std::fill_n(freq.begin(), kLengthCodeCount, uint16_t{0});
    const uint8_t* lengths = coder.symbol_lengths.data();
    const unsigned n = used_length_count(lengths, kSymbolCount);
    unsigned i = 0;
    while (i < n) {
        const unsigned k = lengths[i];
        if (k != 0) {
            // Codes 0 to 2 stand for runs of zeros, so a length k is sent as code k + 2.
            ++freq[k + 2];
            ++i;
            continue;
        }
        const unsigned z = zero_run(lengths, i, n);
        i += z;
        if (z <= 2) {
            freq[0] = static_cast<uint16_t>(freq[0] + z);
        } else if (z <= 18) {
            ++freq[1];
        } else if (z == 19) {
            // A run of 19 falls between the ranges of code 1 (3 to 18) and code 2 (20 and up), so
            // it is split into a single zero and a run of 18.
            ++freq[0];
            ++freq[1];
        } else {
            ++freq[2];
        }
    }
}

void write_symbol_lengths(CodecState& codec, BlockCoderState& coder) {
    const uint8_t* lengths = coder.symbol_lengths.data();
    const uint8_t* code_lengths = coder.small_lengths.data();
    const uint16_t* codes = coder.small_codes.data();
    const unsigned n = used_length_count(lengths, kSymbolCount);
    emit_bits(codec, coder, kSymbolCountBits, n);
    unsigned i = 0;
    while (i < n) {
        const unsigned k = lengths[i];
        if (k != 0) {
            emit_code(codec, coder, code_lengths, codes, k + 2);
            ++i;
            continue;
        }
        const unsigned z = zero_run(lengths, i, n);
        i += z;
        if (z <= 2) {
            for (unsigned c = 0; c < z; ++c) emit_code(codec, coder, code_lengths, codes, 0);
        } else if (z <= 18) {
            emit_code(codec, coder, code_lengths, codes, 1);
            // Runs of 3 to 18 become 0 to 15, which just fills the four bits.
            emit_bits(codec, coder, 4, z - 3);
        } else if (z == 19) {
            emit_code(codec, coder, code_lengths, codes, 0);
            emit_code(codec, coder, code_lengths, codes, 1);
            emit_bits(codec, coder, 4, 15);
        } else {
            emit_code(codec, coder, code_lengths, codes, 2);
            // A run of 100 is sent as 80; nine bits reach up to a run of 531, more than the
            // alphabet can hold.
            emit_bits(codec, coder, 9, z - 20);
        }
    }
}

void write_small_lengths(CodecState& codec, BlockCoderState& coder, unsigned m, unsigned count_width,
                         unsigned special_index) {
    const uint8_t* lengths = coder.small_lengths.data();
    const unsigned n = used_length_count(lengths, m);
    emit_bits(codec, coder, count_width, n);
    unsigned i = 0;
    while (i < n) {
        const unsigned k = lengths[i++];
        // Lengths up to 6 fit three bits as they are. Longer ones begin with three 1 bits, which
        // no shorter length does: 7 is sent as 1110 and 8 as 11110.
        if (k <= 6) {
            emit_bits(codec, coder, 3, k);
        } else {
            // k - 4 one bits and a closing zero bit.
            emit_bits(codec, coder, k - 3, (1u << (k - 3)) - 2);
        }
        // i has already moved past the entry just written, so it is at least 1 here and a
        // special_index of 0 turns the skip off, as for the distance alphabet. When n is below
        // special_index, the 2-bit field is not written at all.
        if (i == special_index) {
            // Lengths past n are zero too, so the run may go on to index 5 beyond n.
            while (i < 6 && i < m && lengths[i] == 0) ++i;
            emit_bits(codec, coder, 2, i - special_index);
        }
    }
}

}  // namespace kesto
