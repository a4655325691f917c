/*
 * Builds lh5 bit streams by hand, wraps them in module files and runs the packer and unpacker on
 * them. A block starts as code lengths: write_block_header sends the lengths and write_tokens
 * sends codes derived from them, so both must get the same BlockCodes. expand_tokens works out the
 * expected bytes without the codec. The helpers that run the codec exchange data through fixed
 * file names in the current directory, so each call overwrites the files of the one before.
 */
#include "tests/codec/lh5_stream_builder.h"

#include <bit>
#include <stdexcept>

#include "codec/crc16.h"
#include "codec/file_codec.h"
#include "codec/lh5_format.h"
#include "tests/support/codec_errors.h"

namespace kesto::test {

// Takes bits n-1 down to 0, so n may be at most 32, and 0 writes nothing. put(3, 5) on an empty
// writer leaves the byte 0xA0 and used_bits at 3.
void BitWriter::put(unsigned n, uint32_t value) {
    for (unsigned i = n; i-- > 0;) {
        // Zero means that no byte is open: none exists yet or the last one is full. A new byte
        // starts as 0, so bits not yet written read as zeros.
        if (used_bits == 0) bytes.push_back(0);
        if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> used_bits);
        used_bits = (used_bits + 1) % 8;
    }
}

void BitWriter::put_small_length(unsigned length) {
    if (length <= 6) {
        put(3, length);
        return;
    }
    // Length 7 becomes 1110 and length 8 becomes 11110. The three leading 1 bits tell them from
    // the 3-bit values, which end at 110.
    for (unsigned i = 0; i < length - 4; ++i) put(1, 1);
    put(1, 0);
}

std::map<unsigned, uint32_t> canonical_codes(const LengthSet& lengths) {
    std::map<unsigned, uint32_t> codes;
    uint32_t next = 0;
    for (unsigned l = 1; l <= kLongestCode; ++l) {
        // The map is walked in symbol order, which settles ties between equal lengths. Lengths A
        // 1, B 2, C 2 give A 0, B 10 and C 11. A symbol of length 0 gets no code.
        for (const auto& [symbol, length] : lengths) {
            if (length == l) codes[symbol] = next++;
        }
        next <<= 1;
    }
    return codes;
}

namespace {

// Whether the set is sent in the single-code form.
bool single_code(const LengthSet& set) { return set.size() == 1 && set.begin()->second == 0; }

// A set of code lengths with its canonical codes.
struct Code {
    explicit Code(const LengthSet& set) : lengths(set), codes(canonical_codes(set)) {}
    // A reference, not a copy: the LengthSet must outlive this object.
    const LengthSet& lengths;
    std::map<unsigned, uint32_t> codes;

    // Writes the code of the symbol; a single-code set takes no bits.
    void write(BitWriter& out, unsigned symbol) const {
        // The one symbol has length 0 and so no entry in codes; without this return the lookup
        // below would throw. Another symbol still throws.
        if (single_code(lengths) && lengths.begin()->first == symbol) return;
        const auto found = codes.find(symbol);
        if (found == codes.end()) throw std::logic_error("symbol has no code");
        out.put(lengths.at(symbol), found->second);
    }
};

// Turns the set into a list indexed by symbol, cut after the last nonzero length: {0: 3, 2: 3}
// gives 3, 0, 3. A symbol of size or more makes at() throw.
std::vector<unsigned> dense(const LengthSet& set, unsigned size) {
    std::vector<unsigned> lengths(size, 0);
    for (const auto& [symbol, length] : set) lengths.at(symbol) = length;
    while (!lengths.empty() && lengths.back() == 0) lengths.pop_back();
    return lengths;
}

}  // namespace

LengthSet all_length_codes() {
    LengthSet set;
    // 13/16 + 6/32 = 1, so the code space is filled exactly.
    for (unsigned c = 0; c < kLengthCodeCount; ++c) set[c] = c < 13 ? 4 : 5;
    return set;
}

BlockCodes full_codes() {
    // 256 literals of 9 bits fill half the space; 2 match lengths of 8 bits and 252 of 9 the rest.
    BlockCodes codes;
    for (unsigned s = 0; s < kSymbolCount; ++s) codes.symbols[s] = (s == 256 || s == 257) ? 8 : 9;
    // The two 3-bit codes take a quarter of the space, which leaves room for exactly twelve of 4
    // bits.
    for (unsigned k = 0; k < kDistanceCodeCount; ++k) codes.distances[k] = k < 2 ? 3 : 4;
    return codes;
}

void write_small_lengths(BitWriter& out, const std::vector<unsigned>& lengths, unsigned count_bits,
                         unsigned special_index) {
    out.put(count_bits, static_cast<uint32_t>(lengths.size()));
    for (size_t i = 0; i < lengths.size(); ++i) {
        out.put_small_length(lengths[i]);
        // With special_index 3, the lengths 4, 4, 4, 0, 0, 5 send three lengths, then the zero
        // count 2, then 5. Counting stops at entry 6, so the count is at most 3 and fits its two
        // bits. A list that ends before this entry gets no count.
        if (special_index != 0 && i + 1 == special_index) {
            size_t zeros = 0;
            while (i + 1 + zeros < lengths.size() && i + 1 + zeros < 6 && lengths[i + 1 + zeros] == 0) ++zeros;
            out.put(2, static_cast<uint32_t>(zeros));
            i += zeros;
        }
    }
}

// A symbol_count of 0 stands for a block of 65,536 symbols.
void write_block_header(BitWriter& out, uint16_t symbol_count, const BlockCodes& codes) {
    out.put(kBlockCountBits, symbol_count);
    // In the single-code form a count of 0 is followed by the one symbol in a field of the same
    // width. No symbol lengths are sent then, so the code-length code is just a filler with symbol
    // 0.
    if (single_code(codes.symbols)) {
        out.put(kLengthCodeCountBits, 0);
        out.put(kLengthCodeCountBits, 0);
        out.put(kSymbolCountBits, 0);
        out.put(kSymbolCountBits, codes.symbols.begin()->first);
    } else if (single_code(codes.length_codes)) {
        // dense() would drop the only length, which is 0, and send a count of 0 with no symbol
        // behind it; a reader would take the next bits for that symbol.
        throw std::logic_error("symbol lengths need a code-length code of two or more codes");
    } else {
        write_small_lengths(out, dense(codes.length_codes, kLengthCodeCount), kLengthCodeCountBits,
                            kLengthCodeSpecialIndex);
        const std::vector<unsigned> symbol_lengths = dense(codes.symbols, kSymbolCount);
        out.put(kSymbolCountBits, static_cast<uint32_t>(symbol_lengths.size()));
        const Code length_code(codes.length_codes);
        // Length 9 goes out as code-length symbol 11. Symbols 1 and 2, which lh5 uses for runs of
        // zeros, are not written: each absent symbol costs one code for 0.
        for (unsigned length : symbol_lengths) length_code.write(out, length == 0 ? 0 : length + 2);
    }
    if (single_code(codes.distances)) {
        out.put(kDistanceCountBits, 0);
        out.put(kDistanceCountBits, codes.distances.begin()->first);
    } else {
        write_small_lengths(out, dense(codes.distances, kDistanceCodeCount), kDistanceCountBits, 0);
    }
}

// The number of tokens is not compared with the block's symbol_count; the caller keeps the two
// equal.
void write_tokens(BitWriter& out, const BlockCodes& codes, const std::vector<Token>& tokens) {
    const Code symbols(codes.symbols);
    const Code distances(codes.distances);
    for (const Token& token : tokens) {
        if (token.length == 0) {
            symbols.write(out, token.value);
            continue;
        }
        symbols.write(out, token.length + kMatchSymbolBias);
        // The code gives the distance's bit width, which implies its top bit, so only the bits
        // below follow. Distance 5 (101) sends code 3 and then 01; distances 0 and 1 need no extra
        // bits.
        const unsigned bits = static_cast<unsigned>(std::bit_width(token.value));
        distances.write(out, bits);
        if (bits > 1) out.put(bits - 1, token.value);
    }
}

void expand_tokens(const std::vector<Token>& tokens, Bytes& out) {
    for (const Token& token : tokens) {
        if (token.length == 0) {
            out.push_back(static_cast<uint8_t>(token.value));
            continue;
        }
        // Copying byte by byte lets a match read bytes it has just written: 'A' and then match(3,
        // 0) gives AAAA. A distance that reaches before the start of out makes at() throw.
        for (unsigned i = 0; i < token.length; ++i) out.push_back(out.at(out.size() - token.value - 1));
    }
}

// The sizes and the CRC are not checked against the data, so a test can claim what the data does
// not hold. Whoever changes a header byte afterwards must call store_header_sum again.
Bytes module_file(const Bytes& data, uint32_t unpacked_size, const std::string& method, uint16_t data_crc) {
    ModuleHeader fields;
    // Copies five bytes by count, so a method may contain a zero byte but must not be shorter.
    std::copy_n(method.begin(), 5, fields.method_id.begin());
    fields.packed_size = static_cast<uint32_t>(data.size());
    fields.unpacked_size = unpacked_size;
    fields.load_segment = 0x4001;
    fields.name = "TEST.BIN";
    fields.data_crc = data_crc;
    Bytes file = encode_module_header(fields);
    file.insert(file.end(), data.begin(), data.end());
    file.push_back(kMemberTerminator);
    return file;
}

Bytes packed_module(Codec& codec, const Bytes& data) {
    write_file("source.bin", data);
    std::string source = "source.bin";
    pack_module(codec, source, "", "4001:0", "bios.rom");
    return read_file("bios.rom").value_or(Bytes{});
}

uint16_t crc_of(const Bytes& bytes) {
    return crc16_update(0, bytes.data(), bytes.size());
}

Bytes unpack_bytes(const Bytes& module, std::string* stderr_text) {
    write_file("member.lzh", module);
    std::string err;
    // A new Codec for each call, so no counter or CRC carries over from an earlier one.
    Codec codec(CodecOutput{[](std::string_view) {}, [&err](std::string_view text) { err += text; }});
    unpack_module(codec, "member.lzh");
    // Not reached when unpack_module throws; the caller's string then keeps its old value.
    if (stderr_text) *stderr_text = err;
    return read_file("original.tmp").value();
}

std::string unpack_error(const Bytes& module) {
    return codec_error_of([&] { unpack_bytes(module); }).value_or("");
}

}  // namespace kesto::test
