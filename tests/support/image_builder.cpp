/*
 * Builds BIOS images and the parts that go into them: members, option ROMs, bitmaps and microcode
 * units. image_layout turns a plan into offsets, build_image writes the parts at those offsets
 * into a buffer of 0xFF, and build_consistent_image then sets the check bytes. The check bytes
 * have to come last, because they sum what was placed before them. Plans that cannot be laid out
 * throw instead of giving a cut image.
 */
#include "tests/support/image_builder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "codec/crc16.h"
#include "codec/file_codec.h"
#include "codec/little_endian.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"

namespace kesto::test {

namespace {

constexpr int64_t kLastImageBytes = 0x20000;
constexpr uint32_t kWindowSize = 0x10000;
// The chain starts at least 64 KB behind the system BIOS, however small its member is.
constexpr uint32_t kMinimumSystemBiosExtent = 0x10000;
constexpr uint32_t kDefaultVersionFromEnd = 0x1000;
constexpr uint32_t kVersionByte = 10;
constexpr uint16_t kSystemBiosSegment = 0x5000;
constexpr std::string_view kSystemBiosName = "SYSTEM.BIN";
// A header holds 25 bytes besides its name; the extent adds the two leading bytes and two more.
constexpr uint32_t kHeaderBytesBesideName = 25;
constexpr uint32_t kExtentBesideHeaderSize = 4;

// Copies bytes into the image at offset; throws when they do not fit.
void place(Bytes& image, int64_t offset, const uint8_t* bytes, size_t n, const char* what) {
    // The sign is tested first, since a negative offset turned into an unsigned value would become
    // huge and the sum could wrap back into range.
    if (offset < 0 || static_cast<uint64_t>(offset) + n > image.size()) {
        throw std::out_of_range(std::string(what) + " does not fit in the image at offset " + std::to_string(offset));
    }
    std::copy(bytes, bytes + n, image.begin() + offset);
}

void place(Bytes& image, int64_t offset, std::string_view text, const char* what) {
    place(image, offset, reinterpret_cast<const uint8_t*>(text.data()), text.size(), what);
}

void place(Bytes& image, int64_t offset, const Bytes& bytes, const char* what) {
    place(image, offset, bytes.data(), bytes.size(), what);
}

// Stores a 16-bit word at offset when it lies wholly inside the image.
void place_word_if_inside(Bytes& image, int64_t offset, uint16_t value) {
    // Unlike place, this drops a word that does not fit, so a plan can put a boot block signature
    // so close to the end that its words are cut off.
    if (offset >= 0 && static_cast<uint64_t>(offset) + 2 <= image.size()) store_le16(image.data() + offset, value);
}

// Gives the system BIOS extent the probe computes from a header: size byte + packed size + 4.
uint64_t system_bios_extent(const Bytes& member) {
    // The packed size is a 32-bit field, so the member must reach four bytes beyond its start
    // before it is read.
    if (member.size() < member_offset::packed_size + 4) throw std::invalid_argument("system BIOS member too short");
    return uint64_t{member[member_offset::header_size]} + load_le32(member.data() + member_offset::packed_size) +
           kExtentBesideHeaderSize;
}

}  // namespace

Bytes stored_member(const Bytes& data, const std::string& name, uint16_t segment, uint16_t offset) {
    // Method -lh0- means stored without compression, so packed and unpacked size are both the
    // data's length.
    return member_with_sizes("-lh0-", data, static_cast<uint32_t>(data.size()), name, segment, offset);
}

Bytes packed_member(const Bytes& data, const std::string& name, uint16_t segment, uint16_t offset) {
    // The names are fixed and lie in the current folder, so calls must not overlap in the same
    // folder.
    const std::string source = "packed_member.src";
    const std::string module = "packed_member.rom";
    write_file(source, data);
    Codec codec(CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    char load_address[16];
    // Segment 0x5000 with offset 0 gives "5000:0": the segment is padded to four digits, the
    // offset is not.
    std::snprintf(load_address, sizeof load_address, "%04X:%X", segment, offset);
    std::string source_path = source;
    pack_module(codec, source_path, name, load_address, module);
    // Both files are removed before the result is judged, so a packer that made no member leaves
    // neither behind.
    std::filesystem::remove(source);
    const auto member = read_file(module);
    std::filesystem::remove(module);
    // pack_module gets source_path as a variable of its own, and an emptied path counts as failure
    // just as a missing module does.
    if (source_path.empty() || !member) throw std::runtime_error("the packer made no member");
    return *member;
}

// Builds a level 1 LZH member around data as it stands. The caller chooses the method and the
// unpacked size, so the header can claim something the data does not bear out.
Bytes member_with_sizes(const std::string& method, const Bytes& data, uint32_t unpacked_size,
                        const std::string& name, uint16_t segment, uint16_t offset) {
    // The header size is one byte: 230 characters plus 25 give 255, the largest it can hold.
    if (name.size() > 0xFF - kHeaderBytesBesideName) throw std::invalid_argument("member name too long");
    if (method.size() != 5) throw std::invalid_argument("a method text has five characters");
    const auto h = static_cast<uint8_t>(name.size() + kHeaderBytesBesideName);
    // The size byte does not count the first two bytes. A name of five characters gives h = 30 and
    // a header of 32 bytes.
    Bytes member(size_t{h} + 2, 0);
    member[member_offset::header_size] = h;
    place(member, member_offset::method_id, method, "method");
    store_le32(member.data() + member_offset::packed_size, static_cast<uint32_t>(data.size()));
    store_le32(member.data() + member_offset::unpacked_size, unpacked_size);
    store_le16(member.data() + member_offset::load_offset, offset);
    store_le16(member.data() + member_offset::load_segment, segment);
    member[member_offset::attribute] = 0x20;
    member[member_offset::header_level] = 1;
    member[member_offset::name_length] = static_cast<uint8_t>(name.size());
    place(member, member_offset::name, name, "name");
    const uint16_t crc = crc16_update(0, data.data(), data.size());
    // The fields behind the name are placed from the header's end. With h = 30 the CRC takes bytes
    // 27 and 28, the OS byte 29, and the extension size 30 and 31.
    store_le16(member.data() + h - 3, crc);
    member[h - 1] = 0x20;  // OS byte; the extension size behind it stays 0
    // The sum starts behind the first two bytes and covers the other fields, so it is computed
    // once they are all filled in.
    member[member_offset::header_sum] = header_sum(member.data() + 2, h);
    member.insert(member.end(), data.begin(), data.end());
    member.push_back(0);  // the terminator byte every module keeps behind it
    return member;
}

Bytes system_bios_member(uint32_t extent, uint8_t fill) {
    // The name has 10 characters, so the overhead is 10 + 25 + 4 = 39. An extent of 0x10000 leaves
    // 65497 data bytes, and one of exactly 39 leaves none.
    const uint32_t overhead = kSystemBiosName.size() + kHeaderBytesBesideName + kExtentBesideHeaderSize;
    if (extent < overhead) throw std::invalid_argument("system BIOS extent below its header");
    // The member is one byte shorter than the extent, which counts h + 4 bytes besides the data
    // where the member has h + 2 and a terminator.
    return stored_member(Bytes(extent - overhead, fill), std::string(kSystemBiosName), kSystemBiosSegment, 0);
}

Bytes pci_option_rom(uint8_t blocks, uint16_t vendor, uint16_t device, uint8_t fill) {
    constexpr size_t kPciData = 0x1C;
    Bytes rom(size_t{blocks} * 512);
    // The PCI data ends at byte 52 and the last byte is needed for the checksum, so 53 bytes are
    // the least. One block of 512 is enough; zero blocks throw.
    if (rom.size() < kPciData + 0x18 + 1) throw std::invalid_argument("option ROM too small for its PCI data");
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(fill + i * 7);
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = blocks;
    // The word at 0x18 of an option ROM points to its PCI data structure.
    store_le16(rom.data() + 0x18, kPciData);
    place(rom, kPciData, "PCIR", "PCI data structure");
    store_le16(rom.data() + kPciData + 4, vendor);
    store_le16(rom.data() + kPciData + 6, device);
    // The class code of a VGA-compatible display controller: programming interface, sub-class, class.
    rom[kPciData + 0x0D] = 0x00;
    rom[kPciData + 0x0E] = 0x00;
    rom[kPciData + 0x0F] = 0x03;
    // The last byte is cleared so that it does not enter the sum, then set to bring the whole ROM
    // to 0 modulo 256. A sum of 0x3C gives 0xC4; a sum of 0 gives 0x100, which the cast turns into
    // 0.
    rom.back() = 0;
    rom.back() = static_cast<uint8_t>(0x100 - byte_sum(rom, 0, static_cast<uint32_t>(rom.size())));
    return rom;
}

Bytes isa_rom(uint8_t blocks, uint8_t fill) {
    Bytes rom(size_t{blocks} * 512);
    if (rom.size() < 4) throw std::invalid_argument("ISA ROM too small");
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(fill + i * 3);
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = blocks;
    // As in pci_option_rom, the last byte balances the sum, and the pattern's own value there must
    // be cleared first.
    rom.back() = 0;
    rom.back() = static_cast<uint8_t>(0x100 - byte_sum(rom, 0, static_cast<uint32_t>(rom.size())));
    return rom;
}

Bytes dos_program(const Bytes& image, uint16_t header_paragraphs) {
    Bytes program(size_t{header_paragraphs} * 16, 0);
    // The header size is the word at bytes 8 and 9, so ten bytes must exist; a single paragraph of
    // 16 satisfies that.
    if (program.size() < 10) throw std::invalid_argument("EXE header too small");
    program[0] = 'M';
    program[1] = 'Z';
    // A DOS loader finds the program behind this many paragraphs: 2 put the image at byte 32.
    store_le16(program.data() + 8, header_paragraphs);
    program.insert(program.end(), image.begin(), image.end());
    return program;
}

Bytes sixteen_colour_bitmap(uint16_t width, uint16_t height) {
    // File header, info header and 16 palette entries of 4 bytes come first, so the pixels start
    // at byte 118.
    constexpr uint32_t kPixelData = 14 + 40 + 16 * 4;
    // Rows of 4-bit pixels are padded to a multiple of four bytes. Width 8 needs 4 bytes; width 9
    // needs 5 and takes 8.
    const uint32_t row_bytes = (uint32_t{width} + 7) / 8 * 4;
    Bytes bitmap(kPixelData + row_bytes * height, 0);
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    store_le32(bitmap.data() + 2, static_cast<uint32_t>(bitmap.size()));
    store_le32(bitmap.data() + 10, kPixelData);
    store_le32(bitmap.data() + 14, 40);
    store_le32(bitmap.data() + 18, width);
    store_le32(bitmap.data() + 22, height);
    store_le16(bitmap.data() + 26, 1);
    store_le16(bitmap.data() + 28, 4);
    store_le32(bitmap.data() + 34, row_bytes * height);
    store_le32(bitmap.data() + 46, 16);
    for (uint32_t entry = 0; entry < 16; ++entry) {
        uint8_t* colour = bitmap.data() + 54 + entry * 4;
        colour[0] = static_cast<uint8_t>(entry * 16);        // blue
        colour[1] = static_cast<uint8_t>(255 - entry * 16);  // green
        colour[2] = static_cast<uint8_t>(entry * 8);         // red
    }
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.data() + kPixelData + y * row_bytes;
        for (uint32_t x = 0; x < width; ++x) {
            // The colours run in diagonal bands four pixels wide through indexes 0 to 7, so the
            // upper half of the palette is unused.
            const auto index = static_cast<uint8_t>(((x + y) / 4) % 8);
            // Two pixels share a byte, the left one in the high half. Pixels 4 and 5 of row 0 both
            // have index 1 and make 0x11.
            row[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
        }
    }
    return bitmap;
}

// Sets the four values that tests vary most directly; the other fields keep the defaults of
// MicrocodeUnitPlan.
Bytes microcode_unit(uint32_t revision, uint32_t signature, uint8_t processor_flags, bool valid_sum) {
    MicrocodeUnitPlan plan;
    plan.revision = revision;
    plan.signature = signature;
    plan.platform_flags = processor_flags;
    plan.valid_sum = valid_sum;
    return microcode_unit(plan);
}

Bytes microcode_unit(const MicrocodeUnitPlan& plan) {
    constexpr size_t kChecksumField = 16;
    // The buffer's length comes from plan.length alone. data_size and total_size are only written
    // into the header, so a plan can make them disagree with it.
    const size_t length = plan.length;
    Bytes unit(length, 0);
    store_le32(unit.data() + 0, plan.header_version);
    store_le32(unit.data() + 4, plan.revision);
    store_le32(unit.data() + 8, plan.date);
    store_le32(unit.data() + 12, plan.signature);
    store_le32(unit.data() + 20, plan.loader_revision);
    store_le32(unit.data() + 24, plan.platform_flags);
    store_le32(unit.data() + 28, plan.data_size);
    store_le32(unit.data() + 32, plan.total_size);
    // The revision shifts the pattern, so units whose revisions differ in the low byte also differ
    // in their data.
    for (size_t i = 48; i < length; ++i) unit[i] = static_cast<uint8_t>(i * 7 + plan.revision);
    // The checksum field makes the words add up to 0; a zero field would fail the unit, so the
    // data moves until it is not.
    for (uint8_t nudge = 0;; ++nudge) {
        unit[length - 1] = nudge;
        // The field must be zero while the words are added, or the previous round's value would
        // count.
        store_le32(unit.data() + kChecksumField, 0);
        uint32_t sum = 0;
        for (size_t at = 0; at + 4 <= length; at += 4) sum += load_le32(unit.data() + at);
        if (sum != 0) {
            // The negated sum brings the total to 0 modulo 2^32: a sum of 0xFFFFFFF0 gives 0x10.
            // An invalid unit gets one more, so its total is 1.
            store_le32(unit.data() + kChecksumField, (0u - sum) + (plan.valid_sum ? 0u : 1u));
            return unit;
        }
    }
}

// Gives the units as source text of hexadecimal words. Bytes left over behind the last full word
// are not written.
std::string microcode_text(const Bytes& units) {
    std::string text = "/*\n * processor micro code updates\n */\n";
    char word[16];
    for (size_t at = 0; at + 4 <= units.size(); at += 4) {
        // The unit comments count steps of 2048 bytes, whatever length the units really have.
        if (at % 2048 == 0) text += "// unit " + std::to_string(at / 2048) + "\n";
        std::snprintf(word, sizeof word, "0x%08x,", load_le32(units.data() + at));
        text += word;
        // Four words make a line: the word at offset 12 of each 16 bytes ends it, the others are
        // followed by a tab.
        text += at % 16 == 12 ? "\n" : "\t";
    }
    return text;
}

Bytes boot_vga_marker() {
    // Ten letters and six zero bytes make 16.
    Bytes marker{'B', 't', 'B', 'k', 'V', 'g', 'a', 'R', 'o', 'm', 0, 0, 0, 0, 0, 0};
    return marker;
}

Bytes option_rom(uint8_t blocks, std::optional<size_t> length, uint8_t seed) {
    // A given length overrides the one that blocks implies, so the size byte can disagree with the
    // real size. No checksum is set here.
    Bytes rom(length.value_or(size_t{blocks} * 512));
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(seed + i);
    const Bytes head{0x55, 0xAA, blocks};
    // A ROM shorter than three bytes gets only as much of the head as fits.
    std::copy(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(std::min(head.size(), rom.size())), rom.begin());
    return rom;
}

ImageLayout image_layout(const ImagePlan& plan) {
    ImageLayout layout;
    // The base is signed: an image under 128 KB gets a negative one, which throws only when a part
    // is to be placed there. At 512 KB it is 0x60000.
    layout.area_base = int64_t{plan.size} - kLastImageBytes;
    const bool at_base = plan.layout == AreaLayout::system_bios_at_base;
    if (plan.system_bios) {
        const int64_t at = at_base ? layout.area_base : int64_t{plan.system_bios_offset};
        if (at < 0) throw std::out_of_range("no area_base in an image under 128 KB");
        layout.system_bios_at = static_cast<uint32_t>(at);
        // Only a system BIOS at its own offset moves the chain. At offset 0 with a small member
        // the chain starts at 0x10000; at the base it keeps the layout's default unless the plan
        // gives a start.
        if (!at_base) {
            const uint64_t extent = std::max<uint64_t>(system_bios_extent(*plan.system_bios), kMinimumSystemBiosExtent);
            layout.chain_start = static_cast<uint32_t>(at + extent);
        }
    }
    if (plan.chain_start) layout.chain_start = *plan.chain_start;
    layout.chain_end = layout.chain_start;
    for (const Bytes& module : plan.modules) {
        // Modules lie end to end. From 0x10000, sizes 0x120 and 0x80 give offsets 0x10000 and
        // 0x10120 and a chain end of 0x101A0.
        layout.module_offsets.push_back(layout.chain_end);
        layout.chain_end += static_cast<uint32_t>(module.size());
    }
    if (plan.version) layout.version_at = plan.version->offset.value_or(plan.size - kDefaultVersionFromEnd);
    if (plan.boot_block) {
        const int64_t window = layout.area_base + (plan.boot_block->upper_window ? kWindowSize : 0);
        // In a 64 KB image the base is -0x10000, so the upper window begins at 0 and is accepted
        // while the lower one throws.
        if (window < 0) throw std::out_of_range("no boot block windows in an image under 128 KB");
        layout.boot_block_at = static_cast<uint32_t>(window + plan.boot_block->offset);
    }
    return layout;
}

// Parts are written in a fixed order and later ones overwrite earlier ones, so raw bytes come last
// and can damage any part on purpose. Space that nothing covers stays 0xFF, which also marks the
// chain's end for read_chain.
Bytes build_image(const ImagePlan& plan) {
    const ImageLayout layout = image_layout(plan);
    Bytes image(plan.size, 0xFF);
    if (plan.system_bios) place(image, *layout.system_bios_at, *plan.system_bios, "system BIOS module");
    for (size_t i = 0; i < plan.modules.size(); ++i) place(image, layout.module_offsets[i], plan.modules[i], "module");
    if (plan.version) {
        place(image, *layout.version_at, "*MRB*", "version signature");
        // The signature must fit or place throws, but the version byte behind it is skipped when
        // it would lie past the end.
        if (*layout.version_at + uint64_t{kVersionByte} < image.size()) image[*layout.version_at + kVersionByte] = plan.version->bits;
    }
    if (plan.boot_block) {
        const BootBlockPlan& block = *plan.boot_block;
        const int64_t at = *layout.boot_block_at;
        place(image, at, "*BBSS*", "boot block signature");
        place_word_if_inside(image, at + 8, block.checksum_page_word);
        place_word_if_inside(image, at + 12, block.area_end_word);
        place_word_if_inside(image, at + 33, block.microcode_word);
    }
    for (const RawBytes& raw : plan.raw) place(image, raw.offset, raw.bytes, "raw bytes");
    return image;
}

// Sums the bytes from from up to but not including to, modulo 256; an empty range gives 0.
uint8_t byte_sum(const Bytes& image, uint32_t from, uint32_t to) {
    if (from > to || to > image.size()) throw std::out_of_range("sum range outside the image");
    uint8_t sum = 0;
    for (uint32_t i = from; i < to; ++i) sum = static_cast<uint8_t>(sum + image[i]);
    return sum;
}

std::array<uint8_t, 2> expected_check_bytes(const Bytes& image, uint32_t area_start, uint32_t check_offset) {
    if (uint64_t{check_offset} + 2 > image.size()) throw std::out_of_range("check bytes outside the image");
    const uint8_t sum = byte_sum(image, area_start, check_offset);
    // The second byte moves by as much as the first. With 0x10 and 0x30 in the image and a sum of
    // 0xF5, the result is 0xF5 and 0x15.
    return {sum, static_cast<uint8_t>(sum - image[check_offset] + image[check_offset + 1])};
}

void apply_check_bytes(Bytes& image, uint32_t area_start, uint32_t check_offset) {
    // Both bytes are computed before either is stored, because the second depends on the old value
    // of the first.
    const auto bytes = expected_check_bytes(image, area_start, check_offset);
    image[check_offset] = bytes[0];
    image[check_offset + 1] = bytes[1];
}

uint32_t check_offset_of(const ImagePlan& plan) {
    if (!plan.boot_block) throw std::invalid_argument("no check bytes without a boot block");
    const ImageLayout layout = image_layout(plan);
    const BootBlockPlan& block = *plan.boot_block;
    const int64_t window = layout.area_base + (block.upper_window ? kWindowSize : 0);
    // The word's lowest four bits name the bank and its highest four the 4 KB page: 0xE000 means
    // bank 0 and page 0xE000.
    const uint32_t bank = block.checksum_page_word & 0x000F;
    const uint32_t page_in_block = block.checksum_page_word & 0xF000;
    if (bank != 0 && plan.size / kWindowSize > 4) {
        // Banked: the last 4 KB page of the 64 KB block that the bank names.
        const int64_t page = int64_t{plan.size} - (16 - int64_t{bank}) * kWindowSize + page_in_block;
        // At 512 KB, bank 15 names the block at 0x70000; its last page is 0x7F000 and the check
        // bytes lie at 0x7FFFE.
        return static_cast<uint32_t>((page | 0xF000) + 0xFFE);
    }
    // The check bytes are the last two of the page. At 512 KB the upper window starts at 0x70000,
    // so page 0xE000 gives 0x7EFFE.
    return static_cast<uint32_t>(window + page_in_block + 0xFFE);
}

Bytes build_consistent_image(const ImagePlan& plan) {
    Bytes image = build_image(plan);
    const ImageLayout layout = image_layout(plan);
    const bool large = plan.size / kWindowSize > 4;
    // Images of five or more 64 KB blocks are summed from the system BIOS when the plan has one;
    // others are summed from 0.
    const uint32_t area_start = large && layout.system_bios_at ? *layout.system_bios_at : 0;
    apply_check_bytes(image, area_start, check_offset_of(plan));
    return image;
}

}  // namespace kesto::test
