// The codec's state for a run and the start of each member.
#include "codec/codec_state.h"

#include "codec/lh5_block_coder.h"
#include "codec/lh5_decoder.h"
#include "codec/lh5_encoder.h"

namespace kesto {

CodecState::CodecState(CodecOutput out) : output(std::move(out)) {}
CodecState::~CodecState() = default;

void begin_member(CodecState& codec, uint32_t packed_count, uint32_t unpacked_count) {
    codec.running_crc = 0;
    codec.packed_count = packed_count;
    codec.unpacked_count = unpacked_count;
    codec.store_instead = false;
}

}  // namespace kesto
