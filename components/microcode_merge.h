// Merging processor micro code units into the units of an image, and taking units out, unit by
// unit: what results and, for every unit concerned, what became of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/microcode_file.h"
#include "platform/console.h"

namespace kesto {

// The most units the micro code module holds: its data stays under 64 KB, which the boards'
// loaders and the listing's table read.
inline constexpr size_t kMostMicrocodeUnits = 31;

// What became of a unit.
enum class UnitFate {
    kept,        // in the module before and after
    added,       // a new processor signature, or flags that no unit of the signature covered
    replaced,    // took the place of older revisions
    downgraded,  // took the place of a newer revision, by request
    kept_out,    // not newer than the revision in its place
    removed,     // taken out by request
    boot_block,  // in the boot block, which is never changed
};

struct UnitRow {
    UnitFate fate = UnitFate::kept;
    MicrocodeHeader header;
    std::vector<uint32_t> others;  // replaced, downgraded: the revisions it displaced; kept out: the one in its place
};

struct MicrocodeMerge {
    std::vector<MicrocodeUnit> units;  // the module's units afterwards, in their order
    std::vector<UnitRow> rows;         // the units afterwards, then those kept out or removed
};

// Merges the incoming units, in their order, into the image's. A unit whose processor signature
// equals one already there and whose platform flags overlap it takes its place when its revision
// is newer, or always when downgrade is set; otherwise it is kept out. One that overlaps no unit is
// appended.
MicrocodeMerge merge_microcode(const std::vector<MicrocodeUnit>& image_units, const std::vector<MicrocodeUnit>& incoming,
                               bool downgrade);

// Takes out the units of the processor signature whose platform flags overlap flags (every unit of
// the signature when flags are not given).
MicrocodeMerge remove_microcode(const std::vector<MicrocodeUnit>& image_units, uint32_t signature,
                                std::optional<uint32_t> flags);

// Gives SIGNATURE[,FLAGS] read from text: hexadecimal, with or without 0x; nothing when it is
// malformed.
struct UnitSelector {
    uint32_t signature = 0;
    std::optional<uint32_t> flags;
};
std::optional<UnitSelector> read_unit_selector(std::string_view text);

// Prints the heading and one row for every unit.
void print_unit_rows(Console& console, const std::vector<UnitRow>& rows);

}  // namespace kesto
