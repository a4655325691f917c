// The codec's state behind its face: the member in hand, the data buffer and the work areas of
// the decoder, the encoder and the block coder. Only the codec's own files and its tests see it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "codec/module_codec.h"

namespace kesto {

struct DecoderState;     // lh5_decoder.h
struct MatchFinder;      // lh5_encoder.h
struct BlockCoderState;  // lh5_block_coder.h

struct CodecState {
    explicit CodecState(CodecOutput out);
    ~CodecState();
    CodecState(const CodecState&) = delete;
    CodecState& operator=(const CodecState&) = delete;

    CodecOutput output;
    // The member in hand: its CRC so far, its packed and unpacked byte counts, and whether the
    // packer gave up packing it.
    uint16_t running_crc = 0;
    uint32_t packed_count = 0;
    uint32_t unpacked_count = 0;
    bool store_instead = false;
    std::array<uint8_t, kDataBufferSize> data_buffer{};

    // Work areas, made on first use and kept for the run.
    std::unique_ptr<DecoderState> decoder;
    std::unique_ptr<MatchFinder> match_finder;
    std::unique_ptr<BlockCoderState> block_coder;
};

// Gives the state behind the codec's face.
CodecState& state_of(Codec& codec);

// Starts the codec on a member: the CRC at 0, the counts as given, packing not given up.
void begin_member(CodecState& codec, uint32_t packed_count = 0, uint32_t unpacked_count = 0);

}  // namespace kesto
