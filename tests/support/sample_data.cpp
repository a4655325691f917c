/*
 * Builds repeatable byte sequences as codec input. One small generator, seeded by the caller,
 * drives the three makers, so the same size and seed give the same bytes, and the order of draws
 * is part of the result.
 */
#include "tests/support/sample_data.h"

#include <array>

namespace kesto::test {

namespace {

// A small linear congruential generator: the same bytes on every machine.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        // The sum wraps modulo 2^32. The low bits of such a generator repeat in short cycles, so
        // the shift drops eight of them and leaves a 24-bit value.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

}  // namespace

std::vector<uint8_t> text_like(size_t size, uint32_t seed) {
    static constexpr std::array<const char*, 24> words = {
        "the", "module", "packer", "writes", "a", "member", "header", "with", "its",
        "load", "address", "and", "data", "option", "ROM", "image", "block", "of",
        "compressed", "area", "boot", "segment", "checksum", "to"};
    Lcg random{seed};
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    size_t column = 0;
    while (bytes.size() < size) {
        const std::string word = words[random.next() % words.size()];
        for (char ch : word) bytes.push_back(static_cast<uint8_t>(ch));
        column += word.size() + 1;
        // The second draw happens only while the column is at most 60, so a change to this
        // condition shifts the output that follows.
        if (column > 60 || random.next() % 17 == 0) {
            bytes.push_back('\r');
            bytes.push_back('\n');
            column = 0;
        } else {
            bytes.push_back(' ');
        }
    }
    // The last word or line end can overshoot the size; the surplus is cut off.
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> binary_like(size_t size, uint32_t seed) {
    Lcg random{seed};
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        const uint32_t kind = random.next() % 4;
        if (kind == 0) {
            // A call or jump with a nearby target.
            bytes.push_back(random.next() % 2 ? 0xE8 : 0xE9);
            bytes.push_back(static_cast<uint8_t>(random.next() % 64));
            bytes.push_back(0x00);
        } else if (kind == 1) {
            // A table entry of 16-bit values counting up.
            const uint32_t base = random.next() % 4096;
            // Low byte first, in steps of 8: a base of 250 gives 250, 258, 266 and 274, so the
            // bytes begin FA 00 02 01.
            for (uint32_t i = 0; i < 4; ++i) {
                bytes.push_back(static_cast<uint8_t>(base + i * 8));
                bytes.push_back(static_cast<uint8_t>((base + i * 8) >> 8));
            }
        } else if (kind == 2) {
            // Padding.
            bytes.insert(bytes.end(), random.next() % 40, uint8_t{0xFF});
        } else {
            bytes.push_back(static_cast<uint8_t>(random.next()));
        }
    }
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    Lcg random{seed};
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random.next());
    return bytes;
}

// The callbacks keep this object's address, so it must stay in place while the codec is in use.
CapturedCodec::CapturedCodec()
    : codec(CodecOutput{[this](std::string_view text) { out.append(text); },
                        [this](std::string_view text) { err.append(text); }}) {}

}  // namespace kesto::test
