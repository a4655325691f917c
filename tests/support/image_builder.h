// Test images: system BIOS image bytes laid out from a short description.
//
//   ImagePlan plan;                                   // 512 KB, version 0x60, boot block, system BIOS at 0
//   plan.modules.push_back(stored_member(rom, "VGA.BIN", 0x4080, 0));
//   Bytes image = build_image(plan);
//   ImageLayout where = image_layout(plan);           // where each module and signature landed
//
// Everything not placed is erased flash (0xFF), so a chain ends where its last module ends.
// A module is given as it sits in the chain: the member followed by its one terminator byte,
// which is exactly the content of a prepared module file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace kesto::test {

// Gives a stored ("-lh0-") member of data with a correct header sum and CRC, followed by its
// terminator byte.
Bytes stored_member(const Bytes& data, const std::string& name, uint16_t segment, uint16_t offset);

// Gives a PCI option ROM of `blocks` 512-byte blocks: 55 AA, the length byte, a PCI data structure
// "PCIR" at 0x1C with the vendor and device IDs, bytes from `fill` on, and a last byte that makes
// the ROM's bytes add up to 0.
Bytes pci_option_rom(uint8_t blocks, uint16_t vendor, uint16_t device, uint8_t fill = 0x11);

// Gives an ISA option ROM of `blocks` 512-byte blocks (no PCI data structure) whose bytes add up
// to 0; `fill` makes ROMs of the same size differ.
Bytes isa_rom(uint8_t blocks, uint8_t fill = 0x22);

// Gives a DOS program: an "MZ" header of `header_paragraphs` 16-byte paragraphs, then `image`.
Bytes dos_program(const Bytes& image, uint16_t header_paragraphs = 2);

// Gives an uncompressed 16-colour bitmap (BMP) of the size whose pixels draw diagonal stripes in
// eight colours.
Bytes sixteen_colour_bitmap(uint16_t width, uint16_t height);
// Gives the member that the module packer makes of data (lh5, or stored when packing does not make
// it smaller) with that name and load address, followed by its terminator byte. Uses scratch files
// in the current directory.
Bytes packed_member(const Bytes& data, const std::string& name, uint16_t segment, uint16_t offset);

// Gives a member with the method text and sizes given, whatever its data says (for walks that only
// read headers): packed_size is the size of data, the header sum is correct, the CRC is that of data.
Bytes member_with_sizes(const std::string& method, const Bytes& data, uint32_t unpacked_size,
                        const std::string& name, uint16_t segment, uint16_t offset);

// Gives a stored system BIOS member named "SYSTEM.BIN" (load address 5000:0) whose extent, header
// size byte + packed size + 4, is `extent` (at least 39); the data is `fill` throughout.
Bytes system_bios_member(uint32_t extent, uint8_t fill = 0x5A);

// Gives a 2048-byte processor micro code update with the revision, processor signature and low
// byte of the processor flags given and every other header field non-zero; its 512 words add up
// to 0, or to 1 when valid_sum is false.
Bytes microcode_unit(uint32_t revision, uint32_t signature, uint8_t processor_flags, bool valid_sum = true);

// A processor micro code update of any fields, sound by default; the fields that a sound unit
// never has make the broken variants.
struct MicrocodeUnitPlan {
    uint32_t revision = 0x11;
    uint32_t signature = 0x0652;
    uint32_t platform_flags = 0x01;
    uint32_t date = 0x07142003;      // BCD month, day, year
    uint32_t header_version = 1;
    uint32_t loader_revision = 1;
    uint32_t data_size = 0;          // 0 stands for 2000
    uint32_t total_size = 0;         // 0 stands for 2048
    size_t length = 2048;            // the bytes made, a multiple of 4
    bool valid_sum = true;           // else the words add up to 1
};
Bytes microcode_unit(const MicrocodeUnitPlan& plan);

// Gives units in the maker's text form: a comment block, then four comma-separated words a line
// ("0x00000001,\t0x00000011,\t..."), with a line comment between units.
std::string microcode_text(const Bytes& units);

// Gives the 16-byte record that opens the boot-block VGA room: "BtBkVgaRom" and six more bytes.
Bytes boot_vga_marker();

// Gives an option ROM: 0x55 0xAA, the length byte `blocks`, then bytes counting up from `seed`;
// `length` bytes long (blocks x 512 when not given).
Bytes option_rom(uint8_t blocks, std::optional<size_t> length = std::nullopt, uint8_t seed = 0);

// "*MRB*" followed, 10 bytes after its first byte, by the version byte (left out when that lies
// past the end of the image).
struct VersionSignature {
    std::optional<uint32_t> offset;  // file offset of "*MRB*"; by default 0x1000 before the end
    uint8_t bits = 0x60;             // the version byte (the probe keeps bits 5 and 6 of it)
};

// "*BBSS*" and its three words, in one of the two 64 KB windows of the last 128 KB. Words that
// would lie past the end of the image are left out.
struct BootBlockPlan {
    bool upper_window = true;        // the window at area_base + 0x10000, else the one at area_base
    uint32_t offset = 0xE000;        // offset of "*BBSS*" within its window
    uint16_t checksum_page_word = 0xE000;  // offset 8: page in 4 KB steps; bank in bits 0 to 3
    uint16_t area_end_word = 0x0000;       // offset 12: end of the room for modules in the window
    uint16_t microcode_word = 0xFFFF;      // offset 33: where the boot block's micro code units are
};

// Where the compressed area's modules go.
enum class AreaLayout {
    system_bios_first,    // system BIOS module at system_bios_offset, the other modules behind it
    system_bios_at_base,  // other modules from offset 0, system BIOS module at area_base (small images)
};

// Bytes placed at a file offset after everything else (micro code units, markers, damage).
struct RawBytes {
    uint32_t offset = 0;
    Bytes bytes;
};

// What a test image holds; every field has a usable default.
struct ImagePlan {
    uint32_t size = 0x80000;  // any size; under 0x20000 only raw bytes can be placed
    std::optional<VersionSignature> version = VersionSignature{};
    std::optional<BootBlockPlan> boot_block = BootBlockPlan{};
    AreaLayout layout = AreaLayout::system_bios_first;
    std::optional<Bytes> system_bios = system_bios_member(0x8000);  // none: no "-LH" from it
    uint32_t system_bios_offset = 0;    // with system_bios_first
    std::vector<Bytes> modules;         // the chain, each member with its terminator byte
    std::optional<uint32_t> chain_start;  // where the chain starts, when not where the probe puts it
    std::vector<RawBytes> raw;
};

// Where build_image put things; file offsets.
struct ImageLayout {
    int64_t area_base = 0;
    std::optional<uint32_t> system_bios_at;
    uint32_t chain_start = 0;               // the probe's first_module_offset for this layout
    std::vector<uint32_t> module_offsets;   // one per module, in chain order
    uint32_t chain_end = 0;                 // first erased byte behind the chain
    std::optional<uint32_t> version_at;
    std::optional<uint32_t> boot_block_at;
};

// Gives where build_image(plan) puts its parts.
ImageLayout image_layout(const ImagePlan& plan);

// Gives the image bytes; throws std::out_of_range when a part does not fit in the image.
Bytes build_image(const ImagePlan& plan);

// Gives the 8-bit sum of image bytes from `from` up to, not including, `to`.
uint8_t byte_sum(const Bytes& image, uint32_t from, uint32_t to);

// Gives the two check bytes that belong at check_offset and check_offset + 1 for an area that
// starts at area_start: the sum, and the old companion moved by as much as the sum byte.
std::array<uint8_t, 2> expected_check_bytes(const Bytes& image, uint32_t area_start, uint32_t check_offset);

// Writes the expected check bytes into the image.
void apply_check_bytes(Bytes& image, uint32_t area_start, uint32_t check_offset);

// Gives the file offset of the sum check byte of an image built from plan (it needs a boot block).
uint32_t check_offset_of(const ImagePlan& plan);

// Gives the image bytes with check bytes that already match the area, so that a run which changes
// nothing in the area leaves every byte as it was.
Bytes build_consistent_image(const ImagePlan& plan);

}  // namespace kesto::test
