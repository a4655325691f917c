// The option ROM kinds that an image may hold several times: VGA, PCI and ISA ROMs each own a
// range of load segments, one per slot, and every slot has a one-character label.
#pragma once

#include <cstdint>
#include <optional>

#include "components/component_types.h"

namespace kesto {

struct SlotRange {
    ComponentType type;
    uint16_t base;         // the segment of slot index 0
    uint16_t count;        // segments base to base + count - 1
    const char* kind_name; // "VGA ROM", "PCI driver", "ISA ROM"
};

// Gives the slot range of a kind, or null for a kind with a single load segment.
const SlotRange* slot_range_of_type(ComponentType type);

// Gives the slot range that holds a load segment, or null.
const SlotRange* slot_range_of_segment(uint16_t load_segment);

// Gives the label of a slot index: VGA 1 to 6, PCI A to Z, ISA A to D and then 1 to 4.
char slot_label(const SlotRange& range, uint16_t slot_index);

// Gives the slot index that an answer character selects for the kind (VGA '1' to '6', PCI a
// letter, ISA a letter or '1' to '6' for the indexes from 4 on), or nothing for any other character.
std::optional<uint16_t> slot_choice(const SlotRange& range, int answer);

}  // namespace kesto
