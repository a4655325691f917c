// The option ROM kinds that an image may hold several times: VGA, PCI and ISA ROMs each own a
// range of load segments, one per slot, and every slot has a one-character label.
#pragma once

#include <cstdint>
#include <optional>

#include "components/component_kinds.h"
#include "components/component_types.h"

namespace kesto {

// A kind with several load segments: base is the segment of slot index 0, kind_name the
// listing's name ("VGA ROM", "PCI driver", "ISA ROM").
using SlotRange = ComponentKind;

// Gives the slot range of the kind that an option adds, or null for a kind with a single load segment.
const SlotRange* slot_range_of_type(ComponentType type);

// Gives the slot range that holds a load segment, or null.
const SlotRange* slot_range_of_segment(uint16_t load_segment);

// Gives the slot index that an answer character selects for the kind (VGA '1' to '6', PCI a
// letter, ISA a letter or '1' to '6' for the indexes from 4 on), or nothing for any other character.
std::optional<uint16_t> slot_choice(const SlotRange& range, int answer);

}  // namespace kesto
