// The codec's state for a run and the start of each member.
#include "codec/module_codec.h"

#include <cstdio>

#include "codec/lh5_block_coder.h"
#include "codec/lh5_decoder.h"
#include "codec/lh5_encoder.h"

namespace kesto {

void fatal_error(const std::string& message) { throw CodecError(message); }

CodecOutput standard_codec_output() {
    return CodecOutput{
        [](std::string_view text) {
            std::fwrite(text.data(), 1, text.size(), stdout);
        },
        [](std::string_view text) {
            std::fflush(stdout);
            std::fwrite(text.data(), 1, text.size(), stderr);
        }};
}

Codec::Codec() : Codec(standard_codec_output()) {}
Codec::Codec(CodecOutput out) : output(std::move(out)) {}
Codec::~Codec() = default;

void begin_member(Codec& codec, uint32_t packed_count, uint32_t unpacked_count) {
    codec.running_crc = 0;
    codec.packed_count = packed_count;
    codec.unpacked_count = unpacked_count;
    codec.store_instead = false;
}

}  // namespace kesto
