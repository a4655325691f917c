// The /btvga turn: a VGA ROM written uncompressed into the room in front of the boot block.
#pragma once

#include <string>

#include "components/run_state.h"
#include "image/boot_vga_room.h"

namespace kesto {

// Writes the one-line warning that the image has no room for a boot-block VGA ROM.
void warn_no_boot_vga_room(Console& console, const std::string& image_name);

// The /btvga turn: checks the ROM file named after the option and writes it into the room,
// padding with 0xFF up to the end of the room.
TurnOutcome add_boot_block_vga(RunState& run, TurnState& turn);

}  // namespace kesto
