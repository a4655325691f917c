#include "components/slot_ranges.h"

#include <array>

namespace kesto {

namespace {

constexpr std::array<SlotRange, 3> kSlotRanges{{
    {component::vga, 0x4080, 6, "VGA ROM"},
    {component::pci, 0x4086, 26, "PCI driver"},
    {component::isa, 0x40A0, 8, "ISA ROM"},
}};

// The ISA slots from this index on carry digits, for ROMs added without an address.
constexpr uint16_t kFirstIsaDigitSlot = 4;

// Gives the index that a letter selects, in either case, or nothing.
std::optional<uint16_t> letter_index(int answer) {
    if (answer >= 'A' && answer <= 'Z') return static_cast<uint16_t>(answer - 'A');
    if (answer >= 'a' && answer <= 'z') return static_cast<uint16_t>(answer - 'a');
    return std::nullopt;
}

// Gives the index that a digit '1' to '6' selects, or nothing.
std::optional<uint16_t> digit_index(int answer) {
    if (answer >= '1' && answer <= '6') return static_cast<uint16_t>(answer - '1');
    return std::nullopt;
}

}  // namespace

const SlotRange* slot_range_of_type(ComponentType type) {
    for (const SlotRange& range : kSlotRanges) {
        if (range.type == type) return &range;
    }
    return nullptr;
}

const SlotRange* slot_range_of_segment(uint16_t load_segment) {
    for (const SlotRange& range : kSlotRanges) {
        if (load_segment >= range.base && load_segment - range.base < range.count) return &range;
    }
    return nullptr;
}

char slot_label(const SlotRange& range, uint16_t slot_index) {
    switch (range.type) {
        case component::vga:
            return static_cast<char>('1' + slot_index);
        case component::isa:
            if (slot_index >= kFirstIsaDigitSlot) return static_cast<char>('1' + (slot_index - kFirstIsaDigitSlot));
            return static_cast<char>('A' + slot_index);
        default:
            return static_cast<char>('A' + slot_index);
    }
}

std::optional<uint16_t> slot_choice(const SlotRange& range, int answer) {
    switch (range.type) {
        case component::vga:
            return digit_index(answer);
        case component::isa:
            if (const auto digit = digit_index(answer)) return static_cast<uint16_t>(*digit + kFirstIsaDigitSlot);
            return letter_index(answer);
        default:
            return letter_index(answer);
    }
}

}  // namespace kesto
