// Hand-built lh5 streams and members for the codec tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "tests/support/test_files.h"

namespace kesto::test {

// Appends bits most significant first, the order in which the decoder reads them.
struct BitWriter {
    Bytes bytes;
    unsigned used_bits = 0;  // of the last byte

    // Appends the low n bits of value.
    void put(unsigned n, uint32_t value);
    // Appends the code of a small length: 3 bits up to 6, else a unary run of 1 bits ended by 0.
    void put_small_length(unsigned length);
};

// Code lengths of one alphabet, given as symbol -> length; absent symbols have length 0.
using LengthSet = std::map<unsigned, unsigned>;

// Gives the canonical codes for the lengths (shorter codes first, then in symbol order).
std::map<unsigned, uint32_t> canonical_codes(const LengthSet& lengths);

// Writes the lengths of a small alphabet: count in count_bits, then each length, with the
// 2-bit zero count after entry special_index when that is not 0.
void write_small_lengths(BitWriter& out, const std::vector<unsigned>& lengths, unsigned count_bits,
                         unsigned special_index);

// A complete code for all 19 code-length codes: 13 of 4 bits and 6 of 5 bits.
LengthSet all_length_codes();

// One block's codes. A set of one symbol of length 0 is sent in the single-code form; the
// symbol lengths go through the code-length code (which must cover every length used).
struct BlockCodes {
    LengthSet symbols;
    LengthSet distances;
    LengthSet length_codes = all_length_codes();
};

// A code in which every byte, every match length and every distance has a code.
BlockCodes full_codes();

// Writes a block header for symbol_count symbols with these codes.
void write_block_header(BitWriter& out, uint16_t symbol_count, const BlockCodes& codes);

// One token of a hand-built stream: a literal byte, or a match of length bytes at a distance.
struct Token {
    unsigned length = 0;  // 0 for a literal
    unsigned value = 0;   // the literal byte, or the distance
};
inline Token literal(uint8_t byte) { return {0, byte}; }
inline Token match(unsigned length, unsigned distance) { return {length, distance}; }

// Writes the tokens' codes, in a block that has these codes.
void write_tokens(BitWriter& out, const BlockCodes& codes, const std::vector<Token>& tokens);

// Gives the bytes that the tokens stand for, each match copying from distance + 1 bytes back.
void expand_tokens(const std::vector<Token>& tokens, Bytes& out);

// Gives a one-member module file: a header built for the data, the data, the terminator.
Bytes module_file(const Bytes& data, uint32_t unpacked_size, const std::string& method = "-lh5-",
                  uint16_t data_crc = 0);

// Packs the bytes with the packer into "bios.rom" in the current directory and gives that file.
Bytes packed_module(Codec& codec, const Bytes& data);

// Gives the CRC-16 of the bytes.
uint16_t crc_of(const Bytes& bytes);

// Writes the module file as "member.lzh" in the current directory, unpacks it and gives
// "original.tmp"; fatal codec errors come out as CodecError.
Bytes unpack_bytes(const Bytes& module, std::string* stderr_text = nullptr);

// Gives the message of the CodecError that unpacking the module file throws, or "" when none.
std::string unpack_error(const Bytes& module);

}  // namespace kesto::test
