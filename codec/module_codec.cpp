// The codec's face: the codec of a run, its output and its counters.
#include "codec/module_codec.h"

#include "codec/codec_state.h"

namespace kesto {

void fatal_error(const std::string& message) { throw CodecError(message); }

CodecOutput standard_codec_output() {
    return CodecOutput{
        [](std::string_view text) {
            std::fwrite(text.data(), 1, text.size(), stdout);
        },
        [](std::string_view text) {
            // Buffered standard output goes out first, so that text such as "Adding NAME " appears
            // ahead of the error text that follows it.
            std::fflush(stdout);
            std::fwrite(text.data(), 1, text.size(), stderr);
        }};
}

Codec::Codec() : Codec(standard_codec_output()) {}
Codec::Codec(CodecOutput output) : state_(std::make_unique<CodecState>(std::move(output))) {}
// Defined here because the header only declares CodecState, and deleting it through unique_ptr
// needs the complete type.
Codec::~Codec() = default;

CodecState& state_of(Codec& codec) { return *codec.state_; }


CodecOutput& codec_output(Codec& codec) { return state_of(codec).output; }

}  // namespace kesto
