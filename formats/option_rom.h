// Option ROMs as the tool checks and compares them: the 55 AA signature, the ISA byte sum, and the
// vendor and device IDs of a ROM's PCI data structure.
#pragma once

#include <array>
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

// Gives up to kRomSampleMax bytes from the start of the ROM in memory.
std::vector<uint8_t> rom_sample_of(const std::vector<uint8_t>& rom);

// Whether the sample begins with the option ROM signature 55 AA.
bool has_rom_signature(const std::vector<uint8_t>& sample);

// Whether the bytes of the length that byte 2 declares (512-byte blocks) add up to 0 modulo 256.
// Only the bytes of the sample take part: a ROM that declares more than was read is summed over
// what was read.
bool isa_sum_is_zero(const std::vector<uint8_t>& sample);

// The vendor and device IDs of a ROM, bytes 4 to 7 of its PCI data structure as they stand.
using PciDeviceIds = std::array<uint8_t, 4>;

// Gives the vendor and device IDs of the PCI data structure that the word at 0x18 places, read
// from the whole ROM file (the structure may lie beyond the sample); nothing when the file is too
// short for the word or for the four bytes.
std::optional<PciDeviceIds> read_pci_device_ids(std::FILE* rom);

// The same, from the whole ROM in memory.
std::optional<PciDeviceIds> pci_device_ids_of(const std::vector<uint8_t>& rom);

// Whether two ROMs carry the same vendor and device IDs; a ROM without them matches nothing.
bool same_pci_device(const std::optional<PciDeviceIds>& a, const std::optional<PciDeviceIds>& b);

// Whether the unpacked sample starts with every byte of the ROM sample.
bool same_isa_rom(const std::vector<uint8_t>& rom_sample, const std::vector<uint8_t>& unpacked_sample);

}  // namespace kesto
