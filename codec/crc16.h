// CRC-16/ARC of the LZH format: reflected polynomial 0xA001, initial value 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesto {

// Gives the accumulator after feeding it n bytes.
uint16_t crc16_update(uint16_t crc, const uint8_t* bytes, size_t n);

}  // namespace kesto
