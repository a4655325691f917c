// Deterministic inputs for the codec tests: text-like, binary-like, zero and random bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec_state.h"

namespace kesto::test {

// Words of a small vocabulary in lines, like a document.
std::vector<uint8_t> text_like(size_t size, uint32_t seed = 1);
// Records of small numbers, repeated opcodes and offsets, like a ROM or a program.
std::vector<uint8_t> binary_like(size_t size, uint32_t seed = 2);
// Bytes that do not pack.
std::vector<uint8_t> random_bytes(size_t size, uint32_t seed = 3);

// A codec whose console texts are collected instead of printed.
struct CapturedCodec {
    std::string out;
    std::string err;
    Codec codec;
    CapturedCodec();
    // The state behind the codec, for the tests of its parts.
    CodecState& state() { return state_of(codec); }
};

}  // namespace kesto::test
