/*
 * Reads the first bytes of an option ROM and answers questions about them. read_rom_sample fills
 * the sample from where the stream stands; the other functions take that sample, and
 * pci_data_offset gives the offset that same_pci_device needs with it. Sizes are checked before
 * bytes are read, so a short sample is never overrun.
 */
#include "components/option_rom.h"

#include <algorithm>

#include "codec/little_endian.h"

namespace kesto {

namespace {

constexpr size_t kRomBlock = 512;
constexpr size_t kRomLengthByte = 2;
constexpr size_t kPciIdOffset = 4;  // vendor ID, then device ID, in the PCI data structure
constexpr size_t kPciIdBytes = 4;

// Whether the four ID bytes of the structure at offset lie within the sample.
bool ids_within(const std::vector<uint8_t>& sample, uint16_t offset) {
    return size_t{offset} + kPciIdOffset + kPciIdBytes <= sample.size();
}

}  // namespace

std::vector<uint8_t> read_rom_sample(std::FILE* file) {
    std::vector<uint8_t> sample(kRomSampleMax);
    size_t got = 0;
    // fread may give fewer bytes than asked; the loop ends when the sample is full or a read gives
    // nothing, at the file's end or on an error.
    while (got < sample.size()) {
        const size_t n = std::fread(sample.data() + got, 1, sample.size() - got, file);
        if (n == 0) break;
        got += n;
    }
    sample.resize(got);
    return sample;
}

bool has_rom_signature(const std::vector<uint8_t>& sample) {
    return sample.size() >= 2 && sample[0] == 0x55 && sample[1] == 0xAA;
}

bool isa_sum_is_zero(const std::vector<uint8_t>& sample) {
    if (sample.size() <= kRomLengthByte) return false;
    // A length byte of 0x40 declares 64 * 512 = 32768 bytes, a full sample; 0 sums nothing and
    // passes.
    const size_t declared = sample[kRomLengthByte] * kRomBlock;
    const size_t summed = std::min(declared, sample.size());
    unsigned sum = 0;
    for (size_t i = 0; i < summed; ++i) sum += sample[i];
    return (sum & 0xFF) == 0;
}

uint16_t pci_data_offset(const std::vector<uint8_t>& sample) {
    if (sample.size() < kPciDataPointer + 2) return 0;
    return load_le16(sample.data() + kPciDataPointer);
}

bool same_pci_device(const std::vector<uint8_t>& a, uint16_t a_pci_data_offset, const std::vector<uint8_t>& b,
                     uint16_t b_pci_data_offset) {
    // pci_data_offset gives 0 for a sample this short; without the test, that 0 could compare
    // bytes of the ROM's own start.
    if (a.size() < kPciDataPointer + 2 || b.size() < kPciDataPointer + 2) return false;
    if (!ids_within(a, a_pci_data_offset) || !ids_within(b, b_pci_data_offset)) return false;
    return std::equal(a.begin() + a_pci_data_offset + kPciIdOffset,
                      a.begin() + a_pci_data_offset + kPciIdOffset + kPciIdBytes,
                      b.begin() + b_pci_data_offset + kPciIdOffset);
}

// An empty rom_sample matches everything.
bool same_isa_rom(const std::vector<uint8_t>& rom_sample, const std::vector<uint8_t>& unpacked_sample) {
    return unpacked_sample.size() >= rom_sample.size() &&
           std::equal(rom_sample.begin(), rom_sample.end(), unpacked_sample.begin());
}

}  // namespace kesto
