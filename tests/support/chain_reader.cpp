/*
 * Reads modules back out of an image and checks its check bytes. The chain walk goes from header
 * to header by each member's extent and copies whole modules, which unpacked can then turn back
 * into their component through files in the current folder.
 */
#include "tests/support/chain_reader.h"

#include "codec/file_codec.h"
#include "codec/module_codec.h"
#include "codec/little_endian.h"
#include "codec/module_format.h"
#include "tests/support/image_builder.h"

namespace kesto::test {

std::vector<ChainEntry> read_chain(const Bytes& image, uint32_t start, uint32_t end) {
    std::vector<ChainEntry> chain;
    uint64_t at = start;
    while (at + kHeaderWindow <= image.size() && at + kHeaderWindow <= end) {
        const uint8_t* header = image.data() + at;
        // Erased space reads as 0xFF, so the fill behind the last module shows up as a packed size
        // of 0xFFFFFFFF and ends the walk.
        if (load_le32(header + member_offset::packed_size) == 0xFFFFFFFF || !is_member(header, kHeaderWindow)) break;
        const uint64_t extent = member_extent(header);
        // A header may claim more bytes than the image has; such a module is left out and ends the
        // chain.
        if (at + extent > image.size()) break;
        ChainEntry entry;
        entry.offset = static_cast<uint32_t>(at);
        entry.segment = load_le16(header + member_offset::load_segment);
        entry.load_offset = load_le16(header + member_offset::load_offset);
        entry.name = std::string(stored_name(header, kHeaderWindow));
        entry.module.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                            image.begin() + static_cast<std::ptrdiff_t>(at + extent));
        chain.push_back(std::move(entry));
        at += extent;
    }
    return chain;
}

std::vector<uint16_t> chain_segments(const std::vector<ChainEntry>& chain) {
    std::vector<uint16_t> segments;
    for (const ChainEntry& entry : chain) segments.push_back(entry.segment);
    return segments;
}

Bytes unpacked(const Bytes& module) {
    const std::string name = "check_module.lzh";
    write_file(name, module);
    // Both output callbacks drop their text, so the unpacker prints nothing into the test's
    // output.
    Codec codec(CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    unpack_module(codec, name);
    return read_file("original.tmp").value_or(Bytes{});
}

bool check_bytes_hold(const Bytes& before, const Bytes& after, uint32_t area_start, uint32_t check_offset) {
    if (after.size() < check_offset + 2 || before.size() != after.size()) return false;
    // Differences are taken modulo 256. Old bytes 0x10 and 0x30 differ by 0x20, so with a new sum
    // of 0xF5 the second byte must be 0x15.
    const uint8_t old_difference = static_cast<uint8_t>(before[check_offset + 1] - before[check_offset]);
    const uint8_t new_difference = static_cast<uint8_t>(after[check_offset + 1] - after[check_offset]);
    return after[check_offset] == byte_sum(after, area_start, check_offset) && old_difference == new_difference;
}

}  // namespace kesto::test
