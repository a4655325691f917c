#include "codec/lh5_decoder.h"

#include <algorithm>
#include <cstring>

#include "codec/lh5_bit_input.h"
#include "codec/lh5_decode_table.h"

namespace kesto {

namespace {

// Gives the table through which the symbols of the block are looked up.
CodeTable symbol_code(DecoderState& d) {
    return {kSymbolCount, kSymbolTableBits, d.symbol_lengths.data(), d.symbol_table.data()};
}

// Gives the small table, read as an alphabet of the given size.
CodeTable small_code(DecoderState& d, unsigned alphabet_size) {
    return {alphabet_size, kSmallTableBits, d.small_lengths.data(), d.small_table.data()};
}

// Gives the symbol of the next code of the alphabet and drops the code's bits.
unsigned decode_code(Codec& codec, DecoderState& d, const CodeTable& table) {
    if (d.bits.held_bits < kLongestCode) fill_bits(codec, d, d.bits);
    const unsigned symbol = find_code(d, table, peek_window(d.bits));
    skip_bits(d.bits, table.lengths[symbol]);
    return symbol;
}

// Fills a table with the one symbol of a block that uses a single code: every lookup gives
// it and takes no bits. A symbol outside the alphabet would be followed as a tree node.
void set_single_code(unsigned symbol, const CodeTable& table, size_t table_size) {
    if (symbol >= table.alphabet_size) fatal_error("Bad table");
    std::fill(table.lengths, table.lengths + table.alphabet_size, uint8_t{0});
    std::fill(table.entries, table.entries + table_size, static_cast<uint16_t>(symbol));
}

// Gives the next small code length: 3 bits, where 7 goes on in unary (each further 1 bit adds one).
unsigned read_small_length(Codec& codec, DecoderState& d) {
    if (d.bits.held_bits < kLongestCode) fill_bits(codec, d, d.bits);
    const unsigned window = peek_window(d.bits);
    unsigned length = window >> 13;
    if (length == 7) {
        for (unsigned mask = 1u << 12; window & mask; mask >>= 1) ++length;
    }
    // Longer codes than 16 bits do not exist, and the unary part must end inside the window.
    if (length > kLongestCode) fatal_error("Bad table");
    skip_bits(d.bits, length < 7 ? 3 : length - 3);
    return length;
}

// Reads the code lengths of a small alphabet (code-length codes or distance codes) and
// builds the small table from them.
void read_small_lengths(Codec& codec, DecoderState& d, unsigned alphabet_size, unsigned count_bits,
                        unsigned special_index) {
    const CodeTable table = small_code(d, alphabet_size);
    const unsigned count = take_bits(codec, d, count_bits);
    if (count == 0) {
        set_single_code(take_bits(codec, d, count_bits), table, d.small_table.size());
        return;
    }
    if (count > alphabet_size) fatal_error("Bad table");
    unsigned i = 0;
    while (i < count) {
        d.small_lengths[i++] = static_cast<uint8_t>(read_small_length(codec, d));
        if (i == special_index) {
            for (unsigned zeros = take_bits(codec, d, 2); zeros > 0 && i < alphabet_size; --zeros) {
                d.small_lengths[i++] = 0;
            }
        }
    }
    std::fill(d.small_lengths.begin() + i, d.small_lengths.begin() + alphabet_size, uint8_t{0});
    build_code_table(d, table);
}

// Notes beside every symbol table entry that holds a symbol the length of its code.
void note_symbol_table_bits(DecoderState& d) {
    for (size_t i = 0; i < d.symbol_table.size(); ++i) {
        const unsigned entry = d.symbol_table[i];
        d.symbol_table_bits[i] = entry < kSymbolCount ? d.symbol_lengths[entry] : 0;
    }
}

// Reads the symbol code lengths, sent as code-length codes, and builds the symbol table.
void read_symbol_lengths(Codec& codec, DecoderState& d) {
    const CodeTable table = symbol_code(d);
    const unsigned count = take_bits(codec, d, kSymbolCountBits);
    if (count == 0) {
        set_single_code(take_bits(codec, d, kSymbolCountBits), table, d.symbol_table.size());
        note_symbol_table_bits(d);
        return;
    }
    if (count > kSymbolCount) fatal_error("Bad table");
    const CodeTable length_codes = small_code(d, kLengthCodeCount);
    unsigned i = 0;
    while (i < count) {
        const unsigned code = decode_code(codec, d, length_codes);
        if (code > 2) {
            d.symbol_lengths[i++] = static_cast<uint8_t>(code - 2);
            continue;
        }
        const unsigned zeros = code == 0 ? 1 : code == 1 ? take_bits(codec, d, 4) + 3 : take_bits(codec, d, 9) + 20;
        if (zeros > kSymbolCount - i) fatal_error("Bad table");
        std::fill_n(d.symbol_lengths.begin() + i, zeros, uint8_t{0});
        i += zeros;
    }
    std::fill(d.symbol_lengths.begin() + i, d.symbol_lengths.end(), uint8_t{0});
    build_code_table(d, table);
    note_symbol_table_bits(d);
}

// Reads a block header: the block's symbol count and its three code length sets.
void read_block_header(Codec& codec, DecoderState& d) {
    d.block_symbols_left = static_cast<uint16_t>(take_bits(codec, d, kBlockCountBits));
    read_small_lengths(codec, d, kLengthCodeCount, kLengthCodeCountBits, kLengthCodeSpecialIndex);
    read_symbol_lengths(codec, d);
    read_small_lengths(codec, d, kDistanceCodeCount, kDistanceCountBits, 0);
}

// Bits that one token can take at most: a symbol code, a distance code and its extra bits.
inline constexpr unsigned kTokenBits = 2 * kLongestCode + 12;

// Gives the next distance (0 to 8191): its bit length, then the bits below the leading 1.
// Needs the bits of the distance in the bit buffer.
inline unsigned next_distance(DecoderState& d, BitInput& in) {
    const CodeTable table = small_code(d, kDistanceCodeCount);
    const unsigned bits = find_code(d, table, peek_window(in));
    skip_bits(in, d.small_lengths[bits]);
    if (bits <= 1) return bits;
    const unsigned extra = peek_bits(in, bits - 1);
    skip_bits(in, bits - 1);
    return (1u << (bits - 1)) + extra;
}

// Copies n bytes from window position from to position r as if byte after byte, so that a
// match may repeat the bytes it produces; gives the source position after the copy.
inline unsigned copy_match(uint8_t* buffer, unsigned r, unsigned from, unsigned n) {
    const unsigned next_from = (from + n) & kWindowMask;
    if (from + n <= kDataBufferSize && (from > r || r - from >= 8)) {
        // Eight bytes at a time read only bytes that are final: either behind the ones being
        // written by eight or more, or ahead of them (the previous lap of the window).
        uint8_t* out = buffer + r;
        const uint8_t* in = buffer + from;
        for (; n >= 8; n -= 8, in += 8, out += 8) {
            uint64_t word;
            std::memcpy(&word, in, 8);
            std::memcpy(out, &word, 8);
        }
        while (n-- > 0) *out++ = *in++;
    } else if (from + 1 == r) {
        std::memset(buffer + r, buffer[from], n);
    } else {
        for (unsigned i = 0; i < n; ++i) buffer[r + i] = buffer[(from + i) & kWindowMask];
    }
    return next_from;
}

}  // namespace

namespace {

void start_on(Codec& codec, const PackedSource& input) {
    if (!codec.decoder) codec.decoder = std::make_unique<DecoderState>();
    DecoderState& d = *codec.decoder;
    d.input = input;
    d.fetched_bytes = 0;
    d.bits = BitInput{};
    fill_bits(codec, d, d.bits);
    d.block_symbols_left = 0;
    d.copy_left = 0;
    d.copy_from = 0;
}

}  // namespace

void decoder_start(Codec& codec, std::FILE* input) { start_on(codec, PackedSource{input, nullptr, 0}); }

void decoder_start_in_memory(Codec& codec, const uint8_t* bytes, size_t n) {
    start_on(codec, PackedSource{nullptr, bytes, n});
}

uint64_t consumed_bits(const DecoderState& d) {
    // The bytes still waiting in input_block and the bits still held are fetched but not taken.
    const uint64_t moved = d.fetched_bytes - (d.bits.input_end - d.bits.input_pos);
    return moved * 8 - d.bits.held_bits;
}

void decoder_finish(Codec& codec) {
    if (codec.decoder) codec.decoder->input = PackedSource{};
}

void decode_chunk(Codec& codec, size_t count, uint8_t* buffer) {
    DecoderState& d = *codec.decoder;
    const unsigned end = static_cast<unsigned>(std::min(count, kDataBufferSize));
    unsigned r = 0;
    if (d.copy_left > 0) {
        const unsigned n = std::min<unsigned>(d.copy_left, end);
        d.copy_from = static_cast<uint16_t>(copy_match(buffer, r, d.copy_from, n));
        d.copy_left = static_cast<uint16_t>(d.copy_left - n);
        r += n;
    }
    const CodeTable symbols = symbol_code(d);
    // The bit input lives in a local copy here: stores to the buffer could otherwise alias it.
    BitInput in = d.bits;
    uint16_t symbols_left = d.block_symbols_left;
    while (r < end) {
        if (symbols_left == 0) [[unlikely]] {
            d.bits = in;
            read_block_header(codec, d);
            in = d.bits;
            symbols_left = d.block_symbols_left;
        }
        --symbols_left;
        if (in.held_bits < kTokenBits) fill_bits(codec, d, in);
        const unsigned window = peek_window(in);
        const unsigned index = window >> (16 - kSymbolTableBits);
        unsigned symbol = d.symbol_table[index];
        unsigned bits = d.symbol_table_bits[index];
        if (symbol >= kSymbolCount) [[unlikely]] {
            symbol = follow_code_tree(d, symbols, symbol, window);
            bits = d.symbol_lengths[symbol];
        }
        skip_bits(in, bits);
        if (symbol < kFirstMatchSymbol) {
            buffer[r++] = static_cast<uint8_t>(symbol);
            continue;
        }
        const unsigned length = symbol - kMatchSymbolBias;
        const unsigned from = (r - next_distance(d, in) - 1) & kWindowMask;
        const unsigned n = std::min(length, end - r);
        d.copy_from = static_cast<uint16_t>(copy_match(buffer, r, from, n));
        d.copy_left = static_cast<uint16_t>(length - n);
        r += n;
    }
    d.bits = in;
    d.block_symbols_left = symbols_left;
}

}  // namespace kesto
