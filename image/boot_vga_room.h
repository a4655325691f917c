// The VGA ROM room in front of the boot block: a "BtBkVgaRom" marker record opens it, the ROM
// sits uncompressed right behind the marker, and the room ends 0x1E000 bytes after area_base.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace kesto {

// Offset from area_base at which the room ends; the last 8 KB of the image are never written.
inline constexpr uint32_t kBootVgaLimit = 0x1E000;
inline constexpr uint32_t kBootVgaMarkerRecord = 16;
inline constexpr uint32_t kRomBlock = 512;

// Whether the bytes begin with the option ROM signature 0x55 0xAA.
bool has_rom_signature(const uint8_t* bytes, size_t available);

// Gives the room start (offset from area_base just behind the marker record) of the first marker
// record at a multiple of 16 from area_base up to area_base + 0x1E000, or nothing.
std::optional<uint32_t> find_boot_vga_marker(std::FILE* image_stream, int32_t area_base);

// What the room holds.
struct BootVgaRoom {
    uint32_t room_start = 0;   // offset from area_base just behind the marker record
    bool rom_present = false;  // the room begins with the option ROM signature
    uint32_t rom_length = 0;   // a present ROM's length byte times 512, when the file holds that byte
    uint32_t room_size() const { return kBootVgaLimit - std::min(room_start, kBootVgaLimit); }
};

// Gives the room behind the first marker record, or nothing when there is none.
std::optional<BootVgaRoom> read_boot_vga_room(std::FILE* image_stream, int32_t area_base);

// Gives whether a marker record is followed by an option ROM signature.
bool has_boot_block_vga(std::FILE* image_stream, int32_t area_base);

}  // namespace kesto
