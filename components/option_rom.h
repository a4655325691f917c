// Option ROMs as the tool checks and compares them: the 55 AA signature, the ISA byte sum, and the
// vendor and device IDs of a ROM's PCI data structure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace kesto {

// The checks and the same-ROM test look at no more than this many bytes of a ROM.
inline constexpr size_t kRomSampleMax = 0x8000;
// Where an option ROM keeps the offset of its PCI data structure.
inline constexpr size_t kPciDataPointer = 0x18;

// Gives up to kRomSampleMax bytes read from the start of the file.
std::vector<uint8_t> read_rom_sample(std::FILE* file);

// Whether the sample begins with the option ROM signature 55 AA.
bool has_rom_signature(const std::vector<uint8_t>& sample);

// Whether the bytes of the length that byte 2 declares (512-byte blocks) add up to 0 modulo 256.
// Only the bytes of the sample take part: a ROM that declares more than was read is summed over
// what was read.
bool isa_sum_is_zero(const std::vector<uint8_t>& sample);

// Gives the little-endian word at 0x18 of the sample, or 0 when the sample is too short for it.
uint16_t pci_data_offset(const std::vector<uint8_t>& sample);

// Whether two ROMs carry the same vendor and device IDs, the four bytes 4 to 7 of their PCI data
// structures; a structure whose four bytes lie outside its sample matches nothing.
bool same_pci_device(const std::vector<uint8_t>& a, uint16_t a_pci_data_offset, const std::vector<uint8_t>& b,
                     uint16_t b_pci_data_offset);

// Whether the unpacked sample starts with every byte of the ROM sample.
bool same_isa_rom(const std::vector<uint8_t>& rom_sample, const std::vector<uint8_t>& unpacked_sample);

}  // namespace kesto
