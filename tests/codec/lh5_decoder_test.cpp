// The lh5 decoder, fed with hand-built streams through the unpacker.
#include "codec/lh5_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "codec/lh5_format.h"
#include "tests/codec/lh5_stream_builder.h"
#include "tests/support/codec_errors.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using namespace kesto::test;

// One block of a hand-built stream: its codes and tokens.
struct Block {
    BlockCodes codes;
    std::vector<Token> tokens;
};

// Gives the packed stream of the blocks, each with a header counting its tokens.
Bytes stream_of(const std::vector<Block>& blocks) {
    BitWriter out;
    for (const Block& block : blocks) {
        write_block_header(out, static_cast<uint16_t>(block.tokens.size()), block.codes);
        write_tokens(out, block.codes, block.tokens);
    }
    return out.bytes;
}

// Gives the bytes that the blocks stand for.
Bytes expand_blocks(const std::vector<Block>& blocks) {
    Bytes out;
    for (const Block& block : blocks) expand_tokens(block.tokens, out);
    return out;
}

// Unpacks the blocks as an lh5 member and checks the bytes against what the tokens stand for.
void expect_round_trip(const std::vector<Block>& blocks, const std::string& method = "-lh5-") {
    const Bytes expected = expand_blocks(blocks);
    const Bytes got = unpack_bytes(module_file(stream_of(blocks), static_cast<uint32_t>(expected.size()), method));
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "at byte " << i;
}

// Gives a literal for each byte of the text.
std::vector<Token> literals(const std::string& text) {
    std::vector<Token> tokens;
    for (char c : text) tokens.push_back(literal(static_cast<uint8_t>(c)));
    return tokens;
}

// Gives n literals of a pattern that does not repeat within a window.
std::vector<Token> pattern_literals(size_t n) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < n; ++i) tokens.push_back(literal(static_cast<uint8_t>((i * 7 + i / 251) & 0xFF)));
    return tokens;
}

// Gives the tokens followed by more tokens.
std::vector<Token> operator+(std::vector<Token> a, const std::vector<Token>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Lh5Decoder, LiteralsAndOverlappingMatches) {
    ScratchDir scratch;
    BlockCodes codes;
    codes.symbols = {{'a', 2}, {'b', 2}, {256, 3}, {258, 3}, {300, 3}, {509, 3}};
    codes.distances = {{0, 2}, {1, 2}, {2, 2}, {5, 2}};
    // "ab", then three bytes from two back (overlapping its own output), 256 of the last byte,
    // 47 from 20 back, and 5 from one back.
    expect_round_trip({{codes, literals("ab") + std::vector<Token>{match(3, 1), match(256, 0), match(47, 19),
                                                                     match(5, 1), literal('a')}}});
}

TEST(Lh5Decoder, DistanceZeroWithLength256RepeatsTheLastByte) {
    ScratchDir scratch;
    BlockCodes codes = full_codes();
    const Bytes got = unpack_bytes(module_file(stream_of({{codes, {literal('q'), match(256, 0)}}}), 257));
    EXPECT_EQ(got, Bytes(257, 'q'));
}

TEST(Lh5Decoder, SingleCodeBlocksTakeNoBitsPerSymbol) {
    ScratchDir scratch;
    BlockCodes one_symbol;
    one_symbol.symbols = {{'x', 0}};
    one_symbol.distances = {{0, 0}};
    BlockCodes one_distance = full_codes();
    one_distance.distances = {{5, 0}};
    // The second block starts right after the first header: no bits were taken for its 1000 'x'.
    // The third block codes every distance with bit length 5 and no bits for the code.
    expect_round_trip({{one_symbol, std::vector<Token>(1000, literal('x'))},
                       {full_codes(), literals("hello")},
                       {one_distance, literals("abcdefghijklmnopqrstuvwxyz") +
                                          std::vector<Token>{match(10, 16), match(30, 25), match(4, 31)}}});
}

TEST(Lh5Decoder, BlockCountZeroStandsFor65536Symbols) {
    ScratchDir scratch;
    BitWriter out;
    BlockCodes z;
    z.symbols = {{'z', 0}};
    z.distances = {{0, 0}};
    write_block_header(out, 0, z);
    BlockCodes y = z;
    y.symbols = {{'y', 0}};
    write_block_header(out, 10, y);
    Bytes expected(65536, 'z');
    expected.insert(expected.end(), 10, 'y');
    EXPECT_EQ(unpack_bytes(module_file(out.bytes, static_cast<uint32_t>(expected.size()))), expected);
}

TEST(Lh5Decoder, MatchesAcrossChunkBoundariesAndTheWindowWrap) {
    ScratchDir scratch;
    const BlockCodes codes = full_codes();
    // A match that starts 2 bytes before the end of the first chunk and ends in the second;
    // in the second chunk, matches that reach back across the buffer start (wrapping, and
    // overlapping what they write), one that reads the previous lap only, and the longest
    // distance. The third chunk begins inside a match of 256.
    std::vector<Token> tokens = pattern_literals(8190) + std::vector<Token>{match(10, 99)} + pattern_literals(3) +
                                std::vector<Token>{match(200, 100), match(50, 5000), match(40, 8191)};
    const size_t second_chunk_fill = 8192 - (8 + 3 + 200 + 50 + 40);
    tokens = tokens + pattern_literals(second_chunk_fill - 100) + std::vector<Token>{match(256, 300)} +
             literals("end");
    expect_round_trip({{codes, tokens}});
}

// A code whose literals 0 to 7 take 10 to 16 bits and whose distance codes take up to 13, so
// that lookups go past the tables' index into the trees; symbol 508 (a match of 255) has no code.
BlockCodes long_codes() {
    BlockCodes codes;
    for (unsigned s = 0; s < kSymbolCount; ++s) codes.symbols[s] = 9;
    const unsigned long_lengths[] = {10, 11, 12, 13, 14, 15, 16, 16};
    for (unsigned s = 0; s < 8; ++s) codes.symbols[s] = long_lengths[s];
    codes.symbols[100] = 6;
    codes.symbols[101] = 7;
    codes.symbols.erase(508);
    for (unsigned k = 0; k < kDistanceCodeCount; ++k) codes.distances[k] = k < 2 ? 13 : kDistanceCodeCount - k;
    return codes;
}

// Long streams, so that most tokens go through the decoder's fast loop: every length class of
// match at near, overlapping and far distances (up to the oldest byte of the window), between
// literals, over several chunks; with short codes, and with codes longer than the table index.
TEST(Lh5Decoder, LongStreamsOfEveryMatchKind) {
    ScratchDir scratch;
    const unsigned lengths[] = {3, 4, 5, 7, 8, 9, 15, 16, 17, 100, 256};
    const unsigned distances[] = {0, 1, 2, 3, 6, 7, 8, 9, 15, 16, 300, 4095, 8183, 8184, 8185, 8190, 8191};
    std::vector<Token> tokens = pattern_literals(9000);
    for (int pass = 0; pass < 3; ++pass) {
        for (unsigned length : lengths) {
            for (unsigned distance : distances) {
                tokens.push_back(match(length, distance));
                tokens = tokens + pattern_literals(pass + 1);
            }
        }
    }
    const struct {
        const char* what;
        BlockCodes codes;
    } cases[] = {{"short codes", full_codes()}, {"codes past the table index", long_codes()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_round_trip({{c.codes, tokens}});
    }
}

// Gives a complete code whose symbols, in order from 0, take the lengths given for each run of
// symbols, with the distances of full_codes().
BlockCodes runs_of_lengths(const std::vector<std::pair<unsigned, unsigned>>& runs) {
    BlockCodes codes = full_codes();
    codes.symbols.clear();
    unsigned s = 0;
    for (const auto& [count, length] : runs) {
        for (unsigned i = 0; i < count; ++i) codes.symbols[s++] = length;
    }
    return codes;
}

// Gives n tokens drawn at random from the symbols of the code: mostly literals, between them
// matches of every length the code has, at distances within the bytes so far.
std::vector<Token> random_tokens(const BlockCodes& codes, size_t n, unsigned seed) {
    std::vector<unsigned> literal_bytes;
    std::vector<unsigned> match_lengths;
    for (const auto& [symbol, length] : codes.symbols) {
        if (symbol < kFirstMatchSymbol) literal_bytes.push_back(symbol);
        else match_lengths.push_back(symbol - kMatchSymbolBias);
    }
    uint32_t state = seed;
    const auto next = [&state](size_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % static_cast<uint32_t>(bound);
    };
    std::vector<Token> tokens;
    size_t bytes = 0;
    while (tokens.size() < n) {
        if (bytes > 0 && next(8) == 0) {
            const unsigned length = match_lengths[next(match_lengths.size())];
            tokens.push_back(match(length, next(std::min<size_t>(bytes, kDataBufferSize))));
            bytes += length;
        } else {
            tokens.push_back(literal(static_cast<uint8_t>(literal_bytes[next(literal_bytes.size())])));
            ++bytes;
        }
    }
    return tokens;
}

// Streams of random literals and matches whose literal codes sit at two neighbouring lengths,
// the fast loop's common case, next to codes longer than the table index, a literal code of a
// third length, and literals spread over many lengths; blocks of each kind follow one another,
// a single-code block among them.
TEST(Lh5Decoder, RandomTokensUnderLiteralCodesOfFewAndManyLengths) {
    ScratchDir scratch;
    BlockCodes one_symbol;
    one_symbol.symbols = {{'x', 0}};
    one_symbol.distances = {{0, 0}};
    const struct {
        const char* what;
        BlockCodes codes;
    } cases[] = {
        {"literals of 8 and 9 bits", runs_of_lengths({{240, 8}, {16, 9}, {16, 9}})},
        {"literals of 14, 8 and 9 bits, matches of 9 and 13",
         runs_of_lengths({{4, 14}, {236, 8}, {16, 9}, {16, 9}, {126, 13}})},
        {"literals of 7 to 9 bits", runs_of_lengths({{16, 7}, {176, 8}, {64, 9}, {32, 9}})},
        {"literals of 4 to 12 bits", runs_of_lengths({{8, 4}, {16, 6}, {32, 8}, {64, 10}, {136, 12}, {30, 10}})},
        {"every literal of 9 bits", full_codes()},
        {"codes past the table index", long_codes()},
    };
    std::vector<Block> blocks;
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Block block{c.codes, random_tokens(c.codes, 20000, seed++)};
        expect_round_trip({block});
        blocks.push_back(block);
        blocks.push_back({one_symbol, std::vector<Token>(3, literal('x'))});
    }
    SCOPED_TRACE("one block of each kind after another");
    expect_round_trip(blocks);
}

TEST(Lh5Decoder, BlockHeadersInTheMiddleOfAChunk) {
    ScratchDir scratch;
    BlockCodes small;
    small.symbols = {{'a', 1}, {257, 2}, {258, 2}};
    small.distances = {{0, 1}, {3, 1}};
    std::vector<Block> blocks = {{full_codes(), pattern_literals(5000)},
                                 {small, {literal('a'), match(4, 0), match(5, 6), literal('a')}},
                                 {full_codes(), pattern_literals(4000) + std::vector<Token>{match(256, 4500)}}};
    expect_round_trip(blocks);
}

TEST(Lh5Decoder, SpecialFieldSkipsCodeLengthCodesThreeAndFour) {
    ScratchDir scratch;
    BlockCodes codes = full_codes();
    // Lengths 1 and 2 are not used, so code-length codes 3 and 4 have no code: the 2-bit field
    // after the third length says 2, and the next length read is that of code 5.
    codes.length_codes.clear();
    for (unsigned c = 0; c < kLengthCodeCount; ++c) {
        if (c != 3 && c != 4) codes.length_codes[c] = c < 17 ? 4 : 5;
    }
    BitWriter header;
    write_small_lengths(header, {4, 4, 4, 0, 0, 4}, kLengthCodeCountBits, kLengthCodeSpecialIndex);
    // 00110 100 100 100 10 100: count 6, three lengths of 4, two zeros, a length of 4.
    EXPECT_EQ(header.bytes, (Bytes{0x34, 0x92, 0x80}));
    expect_round_trip({{codes, pattern_literals(600) + std::vector<Token>{match(3, 70)}}});
}

TEST(Lh5Decoder, MethodFourDecodesLikeMethodFive) {
    ScratchDir scratch;
    expect_round_trip({{full_codes(), pattern_literals(300) + std::vector<Token>{match(100, 250)}}}, "-lh4-");
}

// A stream whose file ends early goes on with 0xFF bytes while packed_count lasts; codes that
// need bits past packed_count are damage.
TEST(Lh5Decoder, DataThatEndsEarlyIsReadAsOnesAndCodesPastThePackedDataAreRefused) {
    ScratchDir scratch;
    BlockCodes codes;
    codes.symbols = {{'A', 1}, {'B', 1}};  // A is 0, B is 1
    codes.distances = {{0, 0}};
    BitWriter out;
    write_block_header(out, 2000, codes);
    const size_t pad_bits = (8 - out.used_bits) % 8;
    const size_t header_bytes = out.bytes.size();

    // packed_size promises 100 more bytes than the file has: the symbols up to its end.
    const uint32_t symbols = static_cast<uint32_t>(pad_bits + 800);
    Bytes member = module_file(out.bytes, symbols);
    member.pop_back();  // no terminator: the file ends with the header
    const uint32_t promised = static_cast<uint32_t>(header_bytes + 100);
    member[7] = static_cast<uint8_t>(promised);
    member[8] = static_cast<uint8_t>(promised >> 8);
    store_header_sum(member.data());
    Bytes expected(pad_bits, 'A');
    expected.insert(expected.end(), 800, 'B');
    EXPECT_EQ(unpack_bytes(member), expected);

    // packed_size ends with the header although the file goes on with one bits.
    Bytes longer = out.bytes;
    longer.insert(longer.end(), 50, 0xFF);
    Bytes cut = module_file(longer, 2000);
    cut[7] = static_cast<uint8_t>(header_bytes);
    cut[8] = 0;
    store_header_sum(cut.data());
    EXPECT_EQ(member_refusal_of([&] { unpack_bytes(cut); }), "TEST.BIN is damaged: its data ends early.");
    EXPECT_FALSE(file_exists("original.tmp"));
}

// Streams whose code lengths are no complete prefix code, or that ask for what an alphabet
// does not have; each must end with "Bad table" and never touch memory outside the tables.
struct BadStream {
    const char* what;
    std::function<void(BitWriter&)> write;
};

void length_codes_then(BitWriter& out, const std::vector<unsigned>& lengths) {
    out.put(kBlockCountBits, 100);
    write_small_lengths(out, lengths, kLengthCodeCountBits, kLengthCodeSpecialIndex);
}

// Writes the code of one code-length code of all_length_codes().
void put_length_code(BitWriter& out, unsigned code) {
    static const auto codes = canonical_codes(all_length_codes());
    out.put(all_length_codes().at(code), codes.at(code));
}

// A valid code-length code, then the symbol count.
void symbol_count_then(BitWriter& out, unsigned count) {
    std::vector<unsigned> dense(kLengthCodeCount);
    for (const auto& [code, length] : all_length_codes()) dense[code] = length;
    length_codes_then(out, dense);
    out.put(kSymbolCountBits, count);
}

// A valid code-length code, then the symbol lengths written through it.
void symbol_lengths_then(BitWriter& out, const std::vector<unsigned>& symbol_lengths) {
    symbol_count_then(out, static_cast<unsigned>(symbol_lengths.size()));
    for (unsigned length : symbol_lengths) put_length_code(out, length == 0 ? 0 : length + 2);
}

// A valid code-length code and symbol code, then the distance lengths.
void distance_lengths_then(BitWriter& out, const std::vector<unsigned>& distance_lengths) {
    symbol_lengths_then(out, {1, 1});
    write_small_lengths(out, distance_lengths, kDistanceCountBits, 0);
}

// Headers whose single-code form names the code c.
void single_length_code(BitWriter& out, unsigned c) {
    out.put(kBlockCountBits, 100);
    out.put(kLengthCodeCountBits, 0);
    out.put(kLengthCodeCountBits, c);
}
void single_symbol(BitWriter& out, unsigned c) {
    single_length_code(out, 0);
    out.put(kSymbolCountBits, 0);
    out.put(kSymbolCountBits, c);
}
void single_distance(BitWriter& out, unsigned c) {
    symbol_lengths_then(out, {1, 1});
    out.put(kDistanceCountBits, 0);
    out.put(kDistanceCountBits, c);
}

class Lh5BadTable : public ::testing::TestWithParam<BadStream> {};

TEST_P(Lh5BadTable, EndsWithBadTable) {
    ScratchDir scratch;
    BitWriter out;
    GetParam().write(out);
    out.put(32, 0);
    EXPECT_EQ(unpack_error(module_file(out.bytes, 5000)), "Bad table");
}

const BadStream kBadStreams[] = {
    {"incomplete code-length code", [](BitWriter& out) { length_codes_then(out, std::vector<unsigned>(19, 5)); }},
    {"code-length code over by less than the code space",
     [](BitWriter& out) { length_codes_then(out, std::vector<unsigned>(19, 4)); }},
    {"code-length code over by a whole code space",
     [](BitWriter& out) { length_codes_then(out, {1, 1, 1, 1}); }},
    {"symbol code over by a whole code space",
     [](BitWriter& out) { symbol_lengths_then(out, {1, 1, 1, 1}); }},
    {"symbol code over by a whole code space with codes longer than the table index",
     [](BitWriter& out) {
         // 255 codes of 7 bits and one each of 8 to 15 bits and two of 16 fill the space twice.
         std::vector<unsigned> lengths(255, 7);
         for (unsigned l = 8; l <= 16; ++l) lengths.push_back(l);
         lengths.push_back(16);
         symbol_lengths_then(out, lengths);
     }},
    {"incomplete symbol code", [](BitWriter& out) { symbol_lengths_then(out, {1, 2, 3}); }},
    {"distance code over by a whole code space",
     [](BitWriter& out) { distance_lengths_then(out, {1, 1, 1, 1}); }},
    {"incomplete distance code", [](BitWriter& out) { distance_lengths_then(out, {1}); }},
    {"single code-length code 19", [](BitWriter& out) { single_length_code(out, 19); }},
    {"single code-length code 31", [](BitWriter& out) { single_length_code(out, 31); }},
    {"single symbol 510", [](BitWriter& out) { single_symbol(out, 510); }},
    {"single symbol 511", [](BitWriter& out) { single_symbol(out, 511); }},
    {"single distance code 14", [](BitWriter& out) { single_distance(out, 14); }},
    {"single distance code 15", [](BitWriter& out) { single_distance(out, 15); }},
    {"20 code-length lengths",
     [](BitWriter& out) {
         out.put(16, 100);
         out.put(5, 20);
         for (int i = 0; i < 20; ++i) out.put(3, 5);
     }},
    {"15 distance lengths",
     [](BitWriter& out) {
         symbol_lengths_then(out, {1, 1});
         out.put(4, 15);
         for (int i = 0; i < 15; ++i) out.put(3, 4);
     }},
    {"511 symbol lengths", [](BitWriter& out) { symbol_lengths_then(out, std::vector<unsigned>(511, 9)); }},
    {"zero run past the last symbol",
     [](BitWriter& out) {
         symbol_count_then(out, 510);
         put_length_code(out, 3);  // one length of 1
         put_length_code(out, 2);  // then 20 + 511 zero lengths
         out.put(9, 511);
     }},
    {"small code length 17",
     [](BitWriter& out) { length_codes_then(out, {17}); }},
    {"small code length unary to the end of the window",
     [](BitWriter& out) {
         out.put(16, 100);
         out.put(5, 1);
         out.put(16, 0xFFFF);
     }},
    {"symbol lookup through a table of zero lengths",
     [](BitWriter& out) {
         symbol_lengths_then(out, {0});
         out.put(4, 0);
         out.put(4, 0);
     }},
    {"code-length lookup through a table of zero lengths",
     [](BitWriter& out) {
         length_codes_then(out, {0});
         out.put(kSymbolCountBits, 3);
     }},
    {"distance lookup through a table of zero lengths",
     [](BitWriter& out) {
         // Symbol 0 and symbol 256 (a match) of one bit each.
         std::vector<unsigned> lengths(257, 0);
         lengths[0] = 1;
         lengths[256] = 1;
         symbol_lengths_then(out, lengths);
         write_small_lengths(out, {0}, kDistanceCountBits, 0);
         out.put(1, 0);
         out.put(1, 1);  // a match: its distance has no code
     }},
};

INSTANTIATE_TEST_SUITE_P(Streams, Lh5BadTable, ::testing::ValuesIn(kBadStreams),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST(Lh5Decoder, ZeroLengthDistanceTableIsHarmlessWithoutMatches) {
    ScratchDir scratch;
    BitWriter out;
    std::vector<unsigned> lengths(256, 0);
    lengths['P'] = 1;
    lengths['Q'] = 1;
    symbol_lengths_then(out, lengths);
    write_small_lengths(out, {0}, kDistanceCountBits, 0);
    out.put(4, 0b0110);
    // The header said 100 symbols; the other 96 are 'P', a zero bit each.
    for (int i = 0; i < 96; ++i) out.put(1, 0);
    Bytes expected = {'P', 'Q', 'Q', 'P'};
    expected.resize(100, 'P');
    EXPECT_EQ(unpack_bytes(module_file(out.bytes, 100)), expected);
}

}  // namespace
}  // namespace kesto
