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
unsigned decode_code(CodecState& codec, DecoderState& d, const CodeTable& table) {
    if (d.bits.held_bits < kLongestCode) fill_bits(codec, d, d.bits);
    const unsigned entry = find_code(d, table, peek_window(d.bits));
    skip_bits(d.bits, entry_length(entry));
    return entry_symbol(entry);
}

// Fills a table with the one symbol of a block that uses a single code: every lookup gives
// it and takes no bits. A symbol outside the alphabet would be followed as a tree node.
void set_single_code(unsigned symbol, const CodeTable& table, size_t table_size) {
    if (symbol >= table.alphabet_size) fatal_error("Bad table");
    std::fill(table.lengths, table.lengths + table.alphabet_size, uint8_t{0});
    std::fill(table.entries, table.entries + table_size, make_entry(symbol, 0));
}

// Gives the next small code length: 3 bits, where 7 goes on in unary (each further 1 bit adds one).
unsigned read_small_length(CodecState& codec, DecoderState& d) {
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
void read_small_lengths(CodecState& codec, DecoderState& d, unsigned alphabet_size, unsigned count_bits,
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

// Gives the shorter of the two neighbouring code lengths that hold the largest share of the
// literals' code space, among lengths that the symbol table resolves in one lookup, or 0 where
// that share is below three quarters: the literals at those lengths are the ones most often
// met, and where they are fewer the lookups ahead cost more than they save.
uint8_t choose_pair_base(const uint8_t* lengths) {
    std::array<uint32_t, kSymbolTableBits + 1> space{};
    uint32_t total = 0;
    for (unsigned s = 0; s < kFirstMatchSymbol; ++s) {
        const unsigned l = lengths[s];
        if (l == 0 || l > kSymbolTableBits) continue;
        space[l] += 1u << (kSymbolTableBits - l);
        total += 1u << (kSymbolTableBits - l);
    }
    unsigned best = 0;
    uint32_t best_space = 0;
    for (unsigned base = 1; base < kSymbolTableBits; ++base) {
        if (space[base] + space[base + 1] > best_space) {
            best = base;
            best_space = space[base] + space[base + 1];
        }
    }
    return best_space * 4 >= total * 3 ? static_cast<uint8_t>(best) : 0;
}

// Reads the symbol code lengths, sent as code-length codes, and builds the symbol table.
void read_symbol_lengths(CodecState& codec, DecoderState& d) {
    const CodeTable table = symbol_code(d);
    const unsigned count = take_bits(codec, d, kSymbolCountBits);
    if (count == 0) {
        set_single_code(take_bits(codec, d, kSymbolCountBits), table, d.symbol_table.size());
        d.pair_base = 0;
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
    d.pair_base = choose_pair_base(d.symbol_lengths.data());
}

// Reads a block header: the block's symbol count and its three code length sets.
void read_block_header(CodecState& codec, DecoderState& d) {
    const unsigned count = take_bits(codec, d, kBlockCountBits);
    d.block_symbols_left = count == 0 ? 1u << kBlockCountBits : count;
    read_small_lengths(codec, d, kLengthCodeCount, kLengthCodeCountBits, kLengthCodeSpecialIndex);
    read_symbol_lengths(codec, d);
    read_small_lengths(codec, d, kDistanceCodeCount, kDistanceCountBits, 0);
}

// Bits that one token can take at most: a symbol code, a distance code and its extra bits.
inline constexpr unsigned kTokenBits = 2 * kLongestCode + 12;

// Gives the distance (0 to 8191) whose bit length k is given, taking the bits below its leading 1
// from the top of the bit buffer; those k - 1 bits (none for k of 0 or 1) must be held.
inline unsigned distance_of(unsigned k, uint64_t bit_buffer) {
    const unsigned extra = k > 1 ? k - 1 : 0;
    // Shifted by one first, so that no extra bits shift by 63 and give 0.
    return ((1u << k) >> 1) + static_cast<unsigned>((bit_buffer >> 1) >> (63 - extra));
}

// Gives the next distance: its bit length, then the bits below the leading 1. Needs the bits of
// the distance in the bit buffer.
inline unsigned next_distance(DecoderState& d, BitInput& in) {
    const unsigned entry = find_code(d, small_code(d, kDistanceCodeCount), peek_window(in));
    skip_bits(in, entry_length(entry));
    const unsigned k = entry_symbol(entry);
    const unsigned distance = distance_of(k, in.bit_buffer);
    skip_bits(in, k > 1 ? k - 1 : 0);
    return distance;
}

// Copies eight bytes; the two places may overlap only as far as all eight are read first.
inline void copy_word(uint8_t* out, const uint8_t* in) {
    uint64_t word;
    std::memcpy(&word, in, 8);
    std::memcpy(out, &word, 8);
}

inline void copy_half_word(uint8_t* out, const uint8_t* in) {
    uint32_t word;
    std::memcpy(&word, in, 4);
    std::memcpy(out, &word, 4);
}

// Copies n bytes from in to out, which lie eight or more bytes apart. Each word read holds only
// bytes that are final: behind the bytes being written by eight or more, or ahead of them (the
// previous lap of the window), so a word may be written twice with the same bytes: the tail is
// one word that ends where the copy ends, and nothing past it is touched.
inline void copy_far(uint8_t* out, const uint8_t* in, unsigned n) {
    if (n >= 8) {
        const unsigned last = n - 8;
        for (unsigned i = 0; i < last; i += 8) copy_word(out + i, in + i);
        copy_word(out + last, in + last);
    } else if (n >= 4) {
        copy_half_word(out, in);
        copy_half_word(out + n - 4, in + n - 4);
    } else {
        for (unsigned i = 0; i < n; ++i) out[i] = in[i];
    }
}

// Copies n bytes from window position from to position r as if byte after byte, so that a
// match may repeat the bytes it produces; gives the source position after the copy.
inline unsigned copy_match(uint8_t* buffer, unsigned r, unsigned from, unsigned n) {
    const unsigned next_from = (from + n) & kWindowMask;
    if (from + n <= kDataBufferSize) [[likely]] {
        if (from > r ? from - r >= 8 : r - from >= 8) [[likely]] {
            copy_far(buffer + r, buffer + from, n);
            return next_from;
        }
        if (from + 1 == r) {
            std::memset(buffer + r, buffer[from], n);
            return next_from;
        }
    }
    for (unsigned i = 0; i < n; ++i) buffer[r + i] = buffer[(from + i) & kWindowMask];
    return next_from;
}

// Decodes the next token with every check: a refill that may fetch the next input block, and a
// match cut at the chunk's end, its rest kept for the next chunk.
unsigned decode_token_carefully(CodecState& codec, DecoderState& d, BitInput& in, uint8_t* buffer, unsigned r,
                                unsigned end) {
    if (in.held_bits < kTokenBits) fill_bits(codec, d, in);
    const unsigned entry = find_code(d, symbol_code(d), peek_window(in));
    skip_bits(in, entry_length(entry));
    const unsigned symbol = entry_symbol(entry);
    if (symbol < kFirstMatchSymbol) {
        buffer[r] = static_cast<uint8_t>(symbol);
        return r + 1;
    }
    const unsigned length = symbol - kMatchSymbolBias;
    const unsigned from = (r - next_distance(d, in) - 1) & kWindowMask;
    const unsigned n = std::min(length, end - r);
    d.copy_from = static_cast<uint16_t>(copy_match(buffer, r, from, n));
    d.copy_left = static_cast<uint16_t>(length - n);
    return r + n;
}

// The bit input of the fast loop, in locals that the compiler keeps in registers: stores to the
// output could otherwise alias the DecoderState it comes from. Refills read whole words from the
// input block and never fetch; the caller sees to it that the block holds enough bytes.
struct RegisterBits {
    uint64_t buffer;
    unsigned held;
    const uint8_t* next;

    // Tops the buffer up to at least 56 held bits (see fill_bits) without a test.
    void refill() {
        buffer |= load_be64(next) >> held;
        next += (63 - held) >> 3;
        held |= 56;
    }
    void skip(unsigned n) {
        buffer <<= n;
        held -= n;
    }
};

// Takes the code at the top of the bits through a table whose size and alphabet are constants,
// so that the lookup loads nothing but its entry; a code longer than the index goes on through
// the tree. Needs 16 held bits. Gives the code's entry.
template <unsigned kAlphabetSize, unsigned kIndexBits>
inline unsigned take_code(DecoderState& d, uint16_t* entries, uint8_t* lengths, RegisterBits& bits) {
    unsigned entry = entries[bits.buffer >> (64 - kIndexBits)];
    if (entry >= first_entry_of(kAlphabetSize)) [[unlikely]] {
        const CodeTable table{kAlphabetSize, kIndexBits, lengths, entries};
        entry = follow_code_tree(d, table, entry, static_cast<unsigned>(bits.buffer >> 48));
    }
    bits.skip(entry_length(entry));
    return entry;
}

inline unsigned take_symbol(DecoderState& d, RegisterBits& bits) {
    return take_code<kSymbolCount, kSymbolTableBits>(d, d.symbol_table.data(), d.symbol_lengths.data(), bits);
}

// The entry of the code that starts shift bits down the buffer, looked up without a tree.
inline unsigned symbol_entry_at(const uint16_t* entries, uint64_t buffer, unsigned shift) {
    return entries[(buffer << shift) >> (64 - kSymbolTableBits)];
}

// The codes that may follow a literal, looked up ahead in the bits as they stood before it, so
// that those lookups need not wait for the literal's own. Most literals of a block have one of two
// neighbouring code lengths, base and base + 1: after one literal the next code starts base or
// base + 1 bits on, after two literals 2 base, 2 base + 1 or 2 base + 2 bits on. The lengths
// taken then pick among the entries without a branch. A base of 0 looks nothing up.
struct LiteralsAhead {
    unsigned base = 0;
    unsigned after_one[2] = {kNoCode, kNoCode};
    unsigned after_two[3] = {kNoCode, kNoCode, kNoCode};

    LiteralsAhead(const uint16_t* entries, uint64_t ahead, unsigned pair_base) : base(pair_base) {
        if (base == 0) return;
        after_one[0] = symbol_entry_at(entries, ahead, base);
        after_one[1] = symbol_entry_at(entries, ahead, base + 1);
        after_two[0] = symbol_entry_at(entries, ahead, 2 * base);
        after_two[1] = symbol_entry_at(entries, ahead, 2 * base + 1);
        after_two[2] = symbol_entry_at(entries, ahead, 2 * base + 2);
    }

    // The entry after one literal of the given code length, or kNoCode.
    unsigned after_literal(unsigned taken) const {
        const unsigned at = taken - base;
        const unsigned entry = at == 0 ? after_one[0] : after_one[1];
        return at < 2 ? entry : kNoCode;
    }

    // The entry after two literals whose code lengths add up to taken, or kNoCode.
    unsigned after_literals(unsigned taken) const {
        const unsigned at = taken - 2 * base;
        const unsigned entry = at == 0 ? after_two[0] : at == 1 ? after_two[1] : after_two[2];
        return at < 3 ? entry : kNoCode;
    }
};

// Takes a symbol whose entry was looked up ahead, or the usual way where there is none or the
// code is longer than the table index.
inline unsigned take_looked_up(DecoderState& d, RegisterBits& bits, unsigned entry) {
    if (entry < first_entry_of(kSymbolCount)) [[likely]] {
        bits.skip(entry_length(entry));
        return entry;
    }
    return take_symbol(d, bits);
}

inline unsigned take_distance_code(DecoderState& d, RegisterBits& bits) {
    return take_code<kDistanceCodeCount, kSmallTableBits>(d, d.small_table.data(), d.small_lengths.data(), bits);
}

// A fast round of tokens reads at most two refills of input: 7 bytes each and a word past them.
inline constexpr size_t kFastInputMargin = 16;

// Literals that a fast round may write before its match.
inline constexpr unsigned kFastRoundLiterals = 2;

// Decodes tokens as long as each is sure to fit without further checks: a round's literals and
// a whole match lie within out_limit + kFastRoundLiterals + kMaxMatch, the refills lie within
// the input block, and the block has three symbols left. Gives the output position reached.
unsigned decode_tokens_fast(DecoderState& d, BitInput& in, uint32_t& symbols_left, uint8_t* buffer, unsigned r,
                            unsigned out_limit) {
    if (in.input_end < kFastInputMargin) return r;
    const uint8_t* const input_limit = d.input_block.data() + in.input_end - kFastInputMargin;
    RegisterBits bits{in.bit_buffer, in.held_bits, d.input_block.data() + in.input_pos};
    if (bits.next > input_limit) return r;
    unsigned left = symbols_left;
    const unsigned pair_base = d.pair_base;
    const uint16_t* const entries = d.symbol_table.data();

    // A refill leaves all 64 bits of the buffer the stream's own (the held ones and the start of
    // the next byte below them), and a round takes at most 48 bits after its last refill (three
    // codes, or a code, a distance code and its extra bits): each round therefore starts with a
    // whole code in the buffer, and its first lookup need not wait for its refill, which only
    // adds bits below those held.
    bits.refill();
    while (r < out_limit && left >= 3 && bits.next <= input_limit) {
        unsigned entry = symbol_entry_at(entries, bits.buffer, 0);
        // 56 bits serve three symbols, or a symbol and a distance with its extra bits (44);
        // after a literal a refill comes before the match.
        bits.refill();
        const uint64_t ahead = bits.buffer;
        if (entry >= first_entry_of(kSymbolCount)) [[unlikely]] {
            entry = follow_code_tree(d, symbol_code(d), entry, static_cast<unsigned>(ahead >> 48));
        }
        bits.skip(entry_length(entry));
        --left;
        if (entry < first_entry_of(kFirstMatchSymbol)) {
            buffer[r++] = static_cast<uint8_t>(entry_symbol(entry));
            const LiteralsAhead next(entries, ahead, pair_base);
            unsigned taken = entry_length(entry);
            entry = take_looked_up(d, bits, next.after_literal(taken));
            --left;
            if (entry < first_entry_of(kFirstMatchSymbol)) {
                buffer[r++] = static_cast<uint8_t>(entry_symbol(entry));
                taken += entry_length(entry);
                entry = take_looked_up(d, bits, next.after_literals(taken));
                --left;
                if (entry < first_entry_of(kFirstMatchSymbol)) {
                    buffer[r++] = static_cast<uint8_t>(entry_symbol(entry));
                    continue;
                }
            }
            bits.refill();
        }
        const unsigned length = entry_symbol(entry) - kMatchSymbolBias;
        const unsigned k = entry_symbol(take_distance_code(d, bits));
        const unsigned distance = distance_of(k, bits.buffer);
        bits.skip(k > 1 ? k - 1 : 0);
        copy_match(buffer, r, (r - distance - 1) & kWindowMask, length);
        r += length;
    }

    in.bit_buffer = bits.buffer;
    in.held_bits = bits.held;
    in.input_pos = static_cast<size_t>(bits.next - d.input_block.data());
    symbols_left = left;
    return r;
}

}  // namespace

namespace {

void start_on(CodecState& codec, const PackedSource& input) {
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

void decoder_start(CodecState& codec, std::FILE* input) { start_on(codec, PackedSource{input, nullptr, 0}); }

void decoder_start_in_memory(CodecState& codec, const uint8_t* bytes, size_t n) {
    start_on(codec, PackedSource{nullptr, bytes, n});
}

uint64_t consumed_bits(const DecoderState& d) {
    // The bytes still waiting in input_block and the bits still held are fetched but not taken.
    const uint64_t moved = d.fetched_bytes - (d.bits.input_end - d.bits.input_pos);
    return moved * 8 - d.bits.held_bits;
}

void decoder_finish(CodecState& codec) {
    if (codec.decoder) codec.decoder->input = PackedSource{};
}

void decode_chunk(CodecState& codec, size_t count, uint8_t* buffer) {
    DecoderState& d = *codec.decoder;
    const unsigned end = static_cast<unsigned>(std::min(count, kDataBufferSize));
    unsigned r = 0;
    if (d.copy_left > 0) {
        const unsigned n = std::min<unsigned>(d.copy_left, end);
        d.copy_from = static_cast<uint16_t>(copy_match(buffer, r, d.copy_from, n));
        d.copy_left = static_cast<uint16_t>(d.copy_left - n);
        r += n;
    }
    // The bit input lives in a local copy here: stores to the buffer could otherwise alias it.
    BitInput in = d.bits;
    uint32_t symbols_left = d.block_symbols_left;
    // Below out_limit a fast round's literals and a whole match fit the chunk.
    const unsigned out_limit = end > kMaxMatch + kFastRoundLiterals ? end - kMaxMatch - kFastRoundLiterals : 0;
    while (r < end) {
        if (symbols_left == 0) [[unlikely]] {
            d.bits = in;
            read_block_header(codec, d);
            in = d.bits;
            symbols_left = d.block_symbols_left;
        }
        r = decode_tokens_fast(d, in, symbols_left, buffer, r, out_limit);
        if (r >= end) break;
        // Near the chunk's end, the input block's end or the block's last symbol.
        if (symbols_left == 0) continue;
        --symbols_left;
        r = decode_token_carefully(codec, d, in, buffer, r, end);
    }
    d.bits = in;
    d.block_symbols_left = symbols_left;
}

}  // namespace kesto
