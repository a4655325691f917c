#include "codec/codec_state.h"

#include "codec/crc16.h"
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
Codec::Codec(CodecOutput out) : output(std::move(out)), crc_table(make_crc16_table()) {}
Codec::~Codec() = default;

size_t read_counted(Codec& codec, std::FILE* in, uint8_t* buffer, size_t n) {
    const size_t got = std::fread(buffer, 1, n, in);
    codec.unpacked_count += static_cast<uint32_t>(got);
    codec.running_crc = crc16_update(codec.crc_table, codec.running_crc, buffer, got);
    return got;
}

void write_counted(Codec& codec, std::FILE* out, const uint8_t* buffer, size_t n) {
    if (std::fwrite(buffer, 1, n, out) != n) fatal_error("Unable to write");
    codec.running_crc = crc16_update(codec.crc_table, codec.running_crc, buffer, n);
}

}  // namespace kesto
