#include "codec/crc16.h"

namespace kesto {

std::array<uint16_t, 256> make_crc16_table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t value = static_cast<uint16_t>(i);
        for (int step = 0; step < 8; ++step) {
            value = (value & 1) ? static_cast<uint16_t>((value >> 1) ^ 0xA001) : static_cast<uint16_t>(value >> 1);
        }
        table[i] = value;
    }
    return table;
}

uint16_t crc16_update(const std::array<uint16_t, 256>& table, uint16_t crc, const uint8_t* bytes,
                      size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    }
    return crc;
}

}  // namespace kesto
