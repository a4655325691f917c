#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/lh5_encoder.h"
#include "tests/support/codec_errors.h"
#include "tests/support/sample_data.h"

namespace kesto::test {
namespace {

struct Token {
    unsigned symbol;
    unsigned distance;
    bool operator==(const Token&) const = default;
};

// A scratch stream holding the bytes, positioned at its start.
std::FILE* stream_with(const std::vector<uint8_t>& bytes) {
    std::FILE* stream = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

// What one encoding gave: the packed bytes and the state the codec was left in.
struct Encoded {
    std::vector<uint8_t> packed;
    bool store_instead = false;
    uint32_t unpacked_count = 0;
};

// Encodes the bytes as the packer does, with a fresh member's counters.
Encoded encode(CodecState& codec, const std::vector<uint8_t>& bytes, bool show_progress = false) {
    std::FILE* in = stream_with(bytes);
    std::FILE* out = std::tmpfile();
    begin_member(codec);
    encode_stream(codec, in, out, show_progress);
    Encoded result{std::vector<uint8_t>(codec.packed_count), codec.store_instead, codec.unpacked_count};
    std::rewind(out);
    if (!result.packed.empty()) {
        EXPECT_EQ(std::fread(result.packed.data(), 1, result.packed.size(), out), result.packed.size());
    }
    std::fclose(in);
    std::fclose(out);
    return result;
}

// Gives the tokens of the last block, still in the token buffer after the member's end.
std::vector<Token> last_block_tokens(const BlockCoderState& coder) {
    std::vector<Token> tokens;
    const uint8_t* buffer = coder.token_buffer.get();
    size_t pos = 0;
    unsigned flags = 0;
    for (unsigned i = 0; pos < coder.token_pos; ++i) {
        if (i % 8 == 0) flags = buffer[pos++];
        if (flags & (0x80u >> (i % 8))) {
            tokens.push_back({buffer[pos] + 256u, (unsigned{buffer[pos + 1]} << 8) | buffer[pos + 2]});
            pos += 3;
        } else {
            tokens.push_back({buffer[pos++], 0});
        }
    }
    return tokens;
}

TEST(Encoder, ARunOfOneByteIsOneLiteralThenLongestMatchesAtDistanceZero) {
    CapturedCodec captured;
    encode(captured.state(), std::vector<uint8_t>(1000, 'A'));
    EXPECT_EQ(last_block_tokens(*captured.state().block_coder),
              (std::vector<Token>{{'A', 0}, {509, 0}, {509, 0}, {509, 0}, {231 + 253, 0}}));
}

TEST(Encoder, RepeatsAreMatchesAndALongerMatchOneByteLaterWins) {
    CapturedCodec captured;
    // "abcd" and then "xabcdefg": at "xabcd" the match of "x" alone is short, and from "abcd"
    // on the earlier "abcdefg" is the longer match.
    const std::string text = "abcdefg-abcd+xabcdefg";
    encode(captured.state(), std::vector<uint8_t>(text.begin(), text.end()));
    std::vector<Token> expected;
    for (char ch : std::string("abcdefg-")) expected.push_back({static_cast<uint8_t>(ch), 0});
    expected.push_back({4 + 253, 7});  // "abcd" eight bytes back
    expected.push_back({'+', 0});
    expected.push_back({'x', 0});
    expected.push_back({7 + 253, 13});  // "abcdefg" fourteen bytes back
    EXPECT_EQ(last_block_tokens(*captured.state().block_coder), expected);
}

TEST(Encoder, TheSameInputGivesTheSameBytesWhateverWasPackedBefore) {
    const auto text = text_like(50000);
    const auto other = binary_like(70000);
    CapturedCodec fresh;
    const Encoded first = encode(fresh.state(), text);
    ASSERT_FALSE(first.store_instead);
    CapturedCodec reused;
    encode(reused.state(), other);
    // A shorter input after a longer one leaves the earlier member's bytes nowhere in the window.
    const Encoded again = encode(reused.state(), text);
    EXPECT_EQ(again.packed, first.packed);
    EXPECT_EQ(encode(reused.state(), std::vector<uint8_t>(text.begin(), text.begin() + 300)).packed,
              encode(fresh.state(), std::vector<uint8_t>(text.begin(), text.begin() + 300)).packed);
}

TEST(Encoder, WritesOneProgressDotPer8192BytesRead) {
    for (const auto& [size, dots] : std::vector<std::pair<size_t, size_t>>{
             {0, 0}, {8191, 0}, {8192, 1}, {8193, 1}, {3 * 8192, 3}, {5 * 8192 + 100, 5}}) {
        CapturedCodec captured;
        const Encoded result = encode(captured.state(), text_like(size), true);
        EXPECT_EQ(captured.err, std::string(dots, '.')) << size;
        EXPECT_EQ(result.unpacked_count, size);
    }
    CapturedCodec quiet;
    encode(quiet.state(), text_like(3 * 8192), false);
    EXPECT_EQ(quiet.err, "");
}

TEST(Encoder, InputThatDoesNotShrinkIsToBeStored) {
    for (size_t size : {0, 1, 2, 100000}) {
        CapturedCodec captured;
        const Encoded result = encode(captured.state(), random_bytes(size), true);
        EXPECT_TRUE(result.store_instead) << size;
        EXPECT_LE(result.packed.size(), result.unpacked_count) << size;
        // The block coder writes until its bytes reach the input read so far.
        if (size < 3) {
            EXPECT_EQ(result.packed.size(), size);
        }
    }
}

TEST(Encoder, EveryWorkAreaThatCannotBeHadEndsTheRun) {
    for (const char* area : {"window", "node_level", "node_children", "node_position", "node_links",
                             "node_prev"}) {
        EXPECT_EQ(codec_error_of([&] { make_match_finder([&](std::string_view name, size_t) { return name != area; }); }),
                  "Out of memory.")
            << area;
    }
    const auto finder = make_match_finder();
    EXPECT_NE(finder->node_links, nullptr);
}

}  // namespace
}  // namespace kesto::test
