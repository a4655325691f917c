/*
 * Takes samples of option ROMs and tests them by signature, byte sum, PCI IDs or leading bytes.
 * The samples hold at most 32 KB, while the PCI IDs are looked up in the whole ROM, from a file or
 * from memory, with the same result type for same_pci_device to compare.
 */
#include "formats/option_rom.h"

#include <algorithm>

#include "codec/little_endian.h"
#include "platform/files.h"

namespace kesto {

namespace {

constexpr size_t kRomBlock = 512;
constexpr size_t kRomLengthByte = 2;
constexpr size_t kPciIdOffset = 4;  // vendor ID, then device ID, in the PCI data structure

}  // namespace

std::vector<uint8_t> read_rom_sample(std::FILE* file) {
    std::vector<uint8_t> sample(kRomSampleMax);
    size_t got = 0;
    while (got < sample.size()) {
        // A read may give fewer bytes than asked for, so reading goes on until the sample is full
        // or nothing more comes. It starts at the file's current position.
        const size_t n = std::fread(sample.data() + got, 1, sample.size() - got, file);
        if (n == 0) break;
        got += n;
    }
    sample.resize(got);
    return sample;
}

std::vector<uint8_t> rom_sample_of(const std::vector<uint8_t>& rom) {
    return std::vector<uint8_t>(rom.begin(), rom.begin() + static_cast<std::ptrdiff_t>(std::min(rom.size(), kRomSampleMax)));
}

bool has_rom_signature(const std::vector<uint8_t>& sample) {
    return sample.size() >= 2 && sample[0] == 0x55 && sample[1] == 0xAA;
}

bool isa_sum_is_zero(const std::vector<uint8_t>& sample) {
    if (sample.size() <= kRomLengthByte) return false;
    // A length byte of 4 declares 4 * 512 = 2048 bytes.
    const size_t declared = sample[kRomLengthByte] * kRomBlock;
    const size_t summed = std::min(declared, sample.size());
    unsigned sum = 0;
    for (size_t i = 0; i < summed; ++i) sum += sample[i];
    return (sum & 0xFF) == 0;
}

std::optional<PciDeviceIds> read_pci_device_ids(std::FILE* rom) {
    uint8_t pointer[2];
    if (read_at(rom, kPciDataPointer, pointer, sizeof pointer) != sizeof pointer) return std::nullopt;
    PciDeviceIds ids;
    // The pointer counts from the start of the ROM: 0x1C puts the IDs at 0x20.
    const int64_t at = int64_t{load_le16(pointer)} + static_cast<int64_t>(kPciIdOffset);
    if (read_at(rom, at, ids.data(), ids.size()) != ids.size()) return std::nullopt;
    return ids;
}

std::optional<PciDeviceIds> pci_device_ids_of(const std::vector<uint8_t>& rom) {
    if (rom.size() < kPciDataPointer + 2) return std::nullopt;
    const size_t at = size_t{load_le16(rom.data() + kPciDataPointer)} + kPciIdOffset;
    PciDeviceIds ids;
    // The first test keeps the subtraction from wrapping when the pointer leads past the end.
    if (at > rom.size() || rom.size() - at < ids.size()) return std::nullopt;
    std::copy_n(rom.begin() + static_cast<std::ptrdiff_t>(at), ids.size(), ids.begin());
    return ids;
}

bool same_pci_device(const std::optional<PciDeviceIds>& a, const std::optional<PciDeviceIds>& b) {
    return a && b && *a == *b;
}

bool same_isa_rom(const std::vector<uint8_t>& rom_sample, const std::vector<uint8_t>& unpacked_sample) {
    // The size test must come first, as std::equal takes no end for the unpacked sample.
    return unpacked_sample.size() >= rom_sample.size() &&
           std::equal(rom_sample.begin(), rom_sample.end(), unpacked_sample.begin());
}

}  // namespace kesto
