// Filling the decoder's bit buffer at every held count and every distance from the end of an
// input block.
#include "codec/lh5_bit_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/module_codec.h"

namespace kesto {
namespace {

// Gives the 64 stream bits that start at the given bit of the bytes (which hold them all).
uint64_t stream_bits(const std::vector<uint8_t>& bytes, size_t bit) {
    uint64_t value = 0;
    for (size_t i = 0; i < 64; ++i, ++bit) value = value << 1 | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
    return value;
}

// However many bits are held and however few bytes the input block has left (the next block then
// being fetched), a fill ends with 56 to 63 bits held, the stream's own. Never 64: the fast loop's
// refill shifts a word by the held count.
TEST(Lh5BitInput, AFillHoldsFiftySixToSixtyThreeOfTheStreamsBits) {
    std::vector<uint8_t> stream(3 * kInputBlockSize);
    for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 37 + 11 + i / 251);
    Codec face(CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    CodecState& codec = state_of(face);
    for (unsigned held = 0; held < 64; ++held) {
        for (unsigned left = 0; left <= 9; ++left) {
            SCOPED_TRACE(testing::Message() << held << " bits held, " << left << " bytes left in the block");
            begin_member(codec, static_cast<uint32_t>(stream.size()), 1);
            decoder_start_in_memory(codec, stream.data(), stream.size());
            DecoderState& d = *codec.decoder;
            ASSERT_EQ(d.bits.input_end, kInputBlockSize);
            // The held bits are the ones just before the next byte to move.
            d.bits.input_pos = kInputBlockSize - left;
            const size_t first_bit = d.bits.input_pos * 8 - held;
            d.bits.held_bits = held;
            d.bits.bit_buffer = held == 0 ? 0 : stream_bits(stream, first_bit) >> (64 - held) << (64 - held);

            fill_bits(codec, d, d.bits);

            EXPECT_GE(d.bits.held_bits, 56u);
            EXPECT_LE(d.bits.held_bits, 63u);
            const unsigned now = d.bits.held_bits;
            EXPECT_EQ(d.bits.bit_buffer >> (64 - now), stream_bits(stream, first_bit) >> (64 - now));
            EXPECT_EQ(consumed_bits(d), first_bit);
        }
    }
}

}  // namespace
}  // namespace kesto
