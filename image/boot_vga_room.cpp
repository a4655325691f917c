#include "image/boot_vga_room.h"

#include <cstring>

#include "platform/files.h"

namespace kesto {

namespace {

constexpr char kMarkerText[] = "BtBkVgaRom";
constexpr size_t kMarkerTextLength = sizeof(kMarkerText) - 1;
constexpr size_t kRomHeadBytes = 3;  // the signature 0x55 0xAA and the length byte

}  // namespace

bool has_rom_signature(const uint8_t* bytes, size_t available) {
    return available >= 2 && bytes[0] == 0x55 && bytes[1] == 0xAA;
}

std::optional<uint32_t> find_boot_vga_marker(std::FILE* image_stream, int32_t area_base) {
    // The search range, every record from area_base up to and including the one at the limit, is
    // read a block at a time: a whole record lies in one block, and the search touches no more
    // memory than the block.
    constexpr uint32_t kRange = kBootVgaLimit + kBootVgaMarkerRecord;
    constexpr uint32_t kBlock = 0x2000;
    static_assert(kBlock % kBootVgaMarkerRecord == 0 && kMarkerTextLength <= kBootVgaMarkerRecord);
    uint8_t block[kBlock];
    for (uint32_t block_start = 0; block_start < kRange; block_start += kBlock) {
        const size_t got = read_at(image_stream, int64_t{area_base} + block_start, block,
                                   std::min(kBlock, kRange - block_start));
        for (uint32_t at = 0; at + kMarkerTextLength <= got && block_start + at <= kBootVgaLimit;
             at += kBootVgaMarkerRecord) {
            if (std::memcmp(block + at, kMarkerText, kMarkerTextLength) == 0) {
                return block_start + at + kBootVgaMarkerRecord;
            }
        }
        if (got < kBlock) break;
    }
    return std::nullopt;
}

std::optional<BootVgaRoom> read_boot_vga_room(std::FILE* image_stream, int32_t area_base) {
    const auto room_start = find_boot_vga_marker(image_stream, area_base);
    if (!room_start) return std::nullopt;
    BootVgaRoom room;
    room.room_start = *room_start;
    uint8_t head[kRomHeadBytes] = {};
    const size_t got = read_at(image_stream, int64_t{area_base} + *room_start, head, sizeof head);
    room.rom_present = has_rom_signature(head, got);
    room.rom_length = room.rom_present && got == kRomHeadBytes ? uint32_t{head[2]} * kRomBlock : 0;
    return room;
}

bool has_boot_block_vga(std::FILE* image_stream, int32_t area_base) {
    const auto room = read_boot_vga_room(image_stream, area_base);
    return room && room->rom_present;
}

}  // namespace kesto
