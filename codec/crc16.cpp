#include "codec/crc16.h"

#include <array>

namespace kesto {

namespace {

using CrcSlices = std::array<std::array<uint16_t, 256>, 8>;

// Gives slice k of the CRC-16 tables: entry i is the CRC of byte i followed by k zero bytes.
// Slice 0 is the CRC table itself; the others let eight bytes be taken in one step.
constexpr CrcSlices make_crc16_slices() {
    CrcSlices slices{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t value = static_cast<uint16_t>(i);
        for (int step = 0; step < 8; ++step) {
            value = (value & 1) ? static_cast<uint16_t>((value >> 1) ^ 0xA001) : static_cast<uint16_t>(value >> 1);
        }
        slices[0][i] = value;
    }
    for (size_t k = 1; k < slices.size(); ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const uint16_t previous = slices[k - 1][i];
            slices[k][i] = static_cast<uint16_t>((previous >> 8) ^ slices[0][previous & 0xFF]);
        }
    }
    return slices;
}

constexpr CrcSlices kCrcSlices = make_crc16_slices();

}  // namespace

uint16_t crc16_update(uint16_t crc, const uint8_t* bytes, size_t n) {
    // Eight bytes at a time: the accumulator only meets the first two of them.
    const CrcSlices& s = kCrcSlices;
    for (; n >= 8; n -= 8, bytes += 8) {
        const unsigned first = (crc ^ (bytes[0] | (bytes[1] << 8))) & 0xFFFF;
        crc = static_cast<uint16_t>(s[7][first & 0xFF] ^ s[6][first >> 8] ^ s[5][bytes[2]] ^ s[4][bytes[3]] ^
                                    s[3][bytes[4]] ^ s[2][bytes[5]] ^ s[1][bytes[6]] ^ s[0][bytes[7]]);
    }
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(s[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    }
    return crc;
}

}  // namespace kesto
