#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/lh5_block_coder.h"
#include "tests/support/codec_errors.h"
#include "tests/support/sample_data.h"

namespace kesto::test {
namespace {

// A block coder whose bytes go to a scratch stream, with room for any number of packed bytes.
struct CoderBench {
    CapturedCodec captured;
    CodecState& codec = captured.state();
    std::FILE* stream = std::tmpfile();
    BlockCoderState* coder = nullptr;

    CoderBench() {
        coder_start(codec, stream);
        coder = codec.block_coder.get();
        codec.unpacked_count = 1u << 30;
    }
    ~CoderBench() { std::fclose(stream); }

    // Gives the bytes written so far as a string of '0' and '1'.
    std::string bits() {
        flush_coder_output(*coder);
        std::fflush(stream);
        std::rewind(stream);
        std::string text;
        for (int ch; (ch = std::fgetc(stream)) != EOF;) {
            for (int bit = 7; bit >= 0; --bit) text += ((ch >> bit) & 1) ? '1' : '0';
        }
        return text;
    }
};

TEST(HuffmanCode, TiesTakeTheLeftChildAndLengthsFollowTheLeafOrder) {
    CoderBench bench;
    std::vector<uint16_t> freq = {1, 1, 2, 4, 0, 0, 0};
    uint8_t lengths[4];
    uint16_t codes[4];
    const unsigned root = build_huffman_code(bench.codec, *bench.coder, 4, freq.data(), lengths, codes);
    EXPECT_EQ(root, 6u);
    EXPECT_EQ(freq[root], 8);
    EXPECT_EQ(std::vector<int>(lengths, lengths + 4), (std::vector<int>{3, 3, 2, 1}));
    EXPECT_EQ(std::vector<int>(codes, codes + 4), (std::vector<int>{0b110, 0b111, 0b10, 0b0}));
    EXPECT_EQ(bench.captured.err, "");
}

TEST(HuffmanCode, FewerThanTwoSymbolsGiveTheSymbolAsRootWithNoBits) {
    CoderBench bench;
    for (const auto& [freq, expected_root] :
         std::vector<std::pair<std::vector<uint16_t>, unsigned>>{{{0, 0, 5, 0, 0, 0, 0}, 2},
                                                                  {{0, 0, 0, 0, 0, 0, 0}, 0}}) {
        auto counts = freq;
        uint8_t lengths[4] = {9, 9, 9, 9};
        uint16_t codes[4] = {9, 9, 9, 9};
        EXPECT_EQ(build_huffman_code(bench.codec, *bench.coder, 4, counts.data(), lengths, codes),
                  expected_root);
        EXPECT_EQ(lengths[expected_root], 0);
        EXPECT_EQ(codes[expected_root], 0);
    }
}

TEST(HuffmanCode, DeepTreesAreCutTo16BitsWithOneWarningPerStep) {
    CoderBench bench;
    // Fibonacci counts make a tree as deep as it has symbols.
    constexpr unsigned n = 22;
    std::vector<uint16_t> freq(2 * n - 1, 0);
    freq[0] = freq[1] = 1;
    for (unsigned i = 2; i < n; ++i) freq[i] = static_cast<uint16_t>(freq[i - 1] + freq[i - 2]);
    std::vector<uint8_t> lengths(n);
    std::vector<uint16_t> codes(n);
    build_huffman_code(bench.codec, *bench.coder, n, freq.data(), lengths.data(), codes.data());

    const std::string& warnings = bench.captured.err;
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.size() % 2, 0u);
    for (size_t i = 0; i < warnings.size(); i += 2) EXPECT_EQ(warnings.substr(i, 2), "17");

    // A complete prefix code within 16 bits, rarer symbols never shorter than frequent ones.
    uint32_t space = 0;
    for (unsigned i = 0; i < n; ++i) {
        ASSERT_GE(lengths[i], 1);
        ASSERT_LE(lengths[i], 16);
        space += 1u << (16 - lengths[i]);
        if (i > 0) {
            EXPECT_GE(lengths[i - 1], lengths[i]);
        }
    }
    EXPECT_EQ(space, 1u << 16);
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < n; ++j) {
            if (i == j || lengths[i] > lengths[j]) continue;
            EXPECT_NE(codes[j] >> (lengths[j] - lengths[i]), codes[i]) << "prefix " << i << " of " << j;
        }
    }
}

TEST(EmitBits, FillsBytesFromTheTopAndSpansUpToThreeBytes) {
    CoderBench bench;
    emit_bits(bench.codec, *bench.coder, 3, 0b101);
    emit_bits(bench.codec, *bench.coder, 16, 0xF00F);
    emit_bits(bench.codec, *bench.coder, 0, 0xFFFF);
    emit_bits(bench.codec, *bench.coder, 4, 0xFFF6);  // only the low four bits count
    emit_bits(bench.codec, *bench.coder, 1, 1);
    EXPECT_EQ(bench.bits(), "101" "1111000000001111" "0110" "1");
    // Seven zero bits write nothing when no bit is pending...
    emit_bits(bench.codec, *bench.coder, 7, 0);
    EXPECT_EQ(bench.codec.packed_count, 3u);

    // ...and complete a partly filled byte.
    CoderBench partial;
    emit_bits(partial.codec, *partial.coder, 1, 1);
    emit_bits(partial.codec, *partial.coder, 7, 0);
    EXPECT_EQ(partial.bits(), "10000000");
}

TEST(EmitBits, StopsWritingOnceThePackedBytesWouldReachTheInputRead) {
    CoderBench bench;
    bench.codec.unpacked_count = 1;
    emit_bits(bench.codec, *bench.coder, 16, 0xABCD);
    EXPECT_TRUE(bench.codec.store_instead);
    EXPECT_EQ(bench.codec.packed_count, 1u);
    EXPECT_EQ(bench.bits(), "10101011");
}

TEST(TokenBuffer, ShrinksByNineTenthsWhenMemoryIsShortAndGivesUpBelow4096) {
    for (const auto& [allowed, expected] : std::vector<std::pair<size_t, size_t>>{
             {1u << 20, 16384}, {16383, 14742}, {14741, 13266}, {5000, 4590}, {4131, 4131}}) {
        auto coder = make_block_coder([&](std::string_view, size_t bytes) { return bytes <= allowed; });
        EXPECT_EQ(coder->token_buffer_size, expected) << allowed;
    }
    EXPECT_EQ(codec_error_of([] { make_block_coder([](std::string_view, size_t bytes) { return bytes < 4131; }); }),
              "Out of memory.");
}

TEST(CodeLengths, ZeroRunsAreCountedAndWrittenInTheirFourForms) {
    CoderBench bench;
    BlockCoderState& coder = *bench.coder;
    // Length 1, then runs of 2, 3, 18, 19 and 20 zeros, each closed by a length of 1.
    std::vector<uint8_t> lengths = {1};
    for (unsigned run : {2u, 3u, 18u, 19u, 20u}) {
        lengths.insert(lengths.end(), run, 0);
        lengths.push_back(1);
    }
    coder.symbol_lengths.fill(0);
    std::copy(lengths.begin(), lengths.end(), coder.symbol_lengths.begin());
    count_length_codes(coder);
    EXPECT_EQ(coder.length_code_freq[0], 2 + 1);  // the run of 2, and the run of 19's first code
    EXPECT_EQ(coder.length_code_freq[1], 3);      // the runs of 3, 18 and 19
    EXPECT_EQ(coder.length_code_freq[2], 1);      // the run of 20
    EXPECT_EQ(coder.length_code_freq[3], 6);      // the lengths of 1

    // Two-bit codes for the code-length codes 0 to 3: 00, 01, 10, 11.
    coder.small_lengths.fill(0);
    for (uint16_t c = 0; c < 4; ++c) {
        coder.small_lengths[c] = 2;
        coder.small_codes[c] = c;
    }
    write_symbol_lengths(bench.codec, coder);
    emit_bits(bench.codec, coder, 7, 0);
    const std::string expected = "001000100"  // 68 lengths
                                 "11" "00" "00" "11"                 // 1, two zeros, 1
                                 "01" "0000" "11"                    // three zeros, 1
                                 "01" "1111" "11"                    // eighteen zeros, 1
                                 "00" "01" "1111" "11"               // nineteen zeros, 1
                                 "10" "000000000" "11";              // twenty zeros, 1
    EXPECT_EQ(bench.bits().substr(0, expected.size()), expected);
}

TEST(CodeLengths, SmallLengthsUseUnaryAboveSixAndTheSpecialZeroCount) {
    CoderBench bench;
    BlockCoderState& coder = *bench.coder;
    coder.small_lengths.fill(0);
    // Entries 3 and 4 are zero: after the third length a count of 2 skips them.
    const std::vector<uint8_t> lengths = {2, 7, 16, 0, 0, 3};
    std::copy(lengths.begin(), lengths.end(), coder.small_lengths.begin());
    write_small_lengths(bench.codec, coder, kLengthCodeCount, 5, 3);
    emit_bits(bench.codec, coder, 7, 0);
    const std::string expected = "00110"                          // 6 lengths
                                 "010" "1110" "1111111111110"     // 2, 7, 16
                                 "10"                             // two zeros skipped
                                 "011";                           // 3
    EXPECT_EQ(bench.bits().substr(0, expected.size()), expected);
}

TEST(BlockCoder, AnEmptyMemberWritesNothingAndIsStored) {
    CoderBench bench;
    bench.codec.unpacked_count = 0;
    coder_finish(bench.codec);
    EXPECT_TRUE(bench.codec.store_instead);
    EXPECT_EQ(bench.codec.packed_count, 0u);
    EXPECT_EQ(bench.bits(), "");
}

TEST(BlockCoder, ABlockOfOneSymbolAndOneDistanceSendsTheCountForms) {
    CoderBench bench;
    for (int i = 0; i < 3; ++i) queue_token(bench.codec, 509, 0);
    coder_finish(bench.codec);
    const std::string expected = "0000000000000011"             // three tokens
                                 "00000" "00000"                // no code-length code
                                 "000000000" "111111101"        // only symbol 509
                                 "0000" "0000"                  // only distance code 0
                                 "0000";                        // no bits per token; fill
    EXPECT_EQ(bench.bits(), expected);
}

TEST(BlockCoder, BlocksEndWhenTheTokenBufferNearlyFills) {
    CoderBench bench;
    // Matches of three bytes fill 25 bytes per group of eight: count the block headers.
    const size_t groups_per_block = (bench.coder->token_buffer_size - kGroupRoom + 24) / 25;
    const unsigned tokens = static_cast<unsigned>(groups_per_block * 8 * 2 + 8);
    for (unsigned i = 0; i < tokens; ++i) queue_token(bench.codec, 256 + i % 7, 1 + i % 100);
    const std::string before_finish = bench.bits();
    // Two blocks sent, each opened by its token count.
    EXPECT_EQ(std::stoul(before_finish.substr(0, 16), nullptr, 2), groups_per_block * 8);
    coder_finish(bench.codec);
    EXPECT_FALSE(bench.codec.store_instead);
}

}  // namespace
}  // namespace kesto::test
