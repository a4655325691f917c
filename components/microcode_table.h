// The processor micro code updates that an image carries, from the CPU micro code module and from
// the block that the boot block points to, shown four 2048-byte units to a row at the end of /d.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "components/run_state.h"
#include "formats/microcode_unit.h"
#include "image/boot_microcode.h"

namespace kesto {

inline constexpr uint16_t kMicrocodeSegment = 0x4001;
inline constexpr int16_t kFirstSeparatorColumn = 19;

// What the micro code table shows of a unit: its package, revision and processor signature.
struct MicrocodeCell {
    uint8_t processor_flags = 0;
    uint8_t revision = 0;
    uint16_t signature = 0;
};

// What the listing gathers for its micro code table as it walks the chain.
struct MicrocodeTable {
    // The cells of the units that pass their checks in the last micro code member the walk passed
    // (unpacked, cut to its unpacked size); when it could not be unpacked, why not.
    std::vector<MicrocodeCell> cells;
    std::string missing;
    bool copy_unwritten = false;  // the copy of the micro code module could not be left behind
};

// Takes the cells of the micro code member's units, unpacked and cut to its unpacked size, into the
// table (or why they are missing); leaves a copy of a packed member in "FILE_BUF.BIN". header is
// the member's header window, position its place in the image.
void microcode_copy_step(RunState& run, MicrocodeTable& table, int64_t position, const uint8_t* header);

// Prints the heading and every unit that passes its checks, the module's first, then the boot
// block's.
void print_microcode_table(RunState& run, const MicrocodeTable& table);

// Prints the cell of the unit at offset when its words add up to 0 and its header fields are not
// 0; gives the column of the next separator (unchanged when the unit is skipped or not whole).
int16_t show_microcode_entry(Console& console, const uint8_t* buffer, size_t length, size_t offset, int16_t column);

// Prints a cell of a unit that passed its checks; gives the column of the next separator.
int16_t show_microcode_cell(Console& console, const MicrocodeCell& cell, int16_t column);

}  // namespace kesto
