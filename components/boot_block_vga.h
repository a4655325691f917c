// The VGA ROM room in front of the boot block: a "BtBkVgaRom" marker record opens it, the ROM
// sits uncompressed right behind the marker, and the room ends 0x1E000 bytes after area_base.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "components/run_state.h"

namespace kesto {

// Offset from area_base at which the room ends; the last 8 KB of the image are never written.
inline constexpr uint32_t kBootVgaLimit = 0x1E000;
inline constexpr uint32_t kBootVgaMarkerRecord = 16;

// Gives the room start (offset from area_base just behind the marker record) of the first marker
// record at a multiple of 16 from area_base up to area_base + 0x1E000, or nothing.
std::optional<uint32_t> find_boot_vga_marker(std::FILE* image_stream, int32_t area_base);

// Gives whether a marker record is followed by an option ROM signature (0x55 0xAA).
bool has_boot_block_vga(std::FILE* image_stream, int32_t area_base);

// Writes the one-line warning that the image has no room for a boot-block VGA ROM.
void warn_no_boot_vga_room(Console& console, const std::string& image_name);

// The /btvga turn: checks the ROM file named after the option and writes it into the room,
// padding with 0xFF up to the end of the room.
TurnOutcome add_boot_block_vga(RunState& run, TurnState& turn);

}  // namespace kesto
