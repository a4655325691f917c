// CRC-16/ARC of the LZH format: reflected polynomial 0xA001, initial value 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kesto {

// Gives the 256-entry table of the CRC-16.
std::array<uint16_t, 256> make_crc16_table();

// Gives the accumulator after feeding it n bytes.
uint16_t crc16_update(const std::array<uint16_t, 256>& table, uint16_t crc, const uint8_t* bytes,
                      size_t n);

}  // namespace kesto
