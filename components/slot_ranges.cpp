/*
 * Finds the kind that owns a load segment, provided that kind labels its slots, and turns an
 * answer character into a zero-based slot index by the kind's label style. The lookup by option
 * goes through the option's segment to the lookup by segment, so both apply the same test.
 */
#include "components/slot_ranges.h"

namespace kesto {

namespace {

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
    const uint16_t segment = component_info(type).segment;
    return segment == kNoLoadSegment ? nullptr : slot_range_of_segment(segment);
}

const SlotRange* slot_range_of_segment(uint16_t load_segment) {
    const ComponentKind* kind = component_kind(load_segment);
    // Null both for a segment that no kind holds and for a kind without slot labels.
    return kind && kind->labels != SlotLabels::none ? kind : nullptr;
}

std::optional<uint16_t> slot_choice(const SlotRange& range, int answer) {
    switch (range.labels) {
        case SlotLabels::digits:
            return digit_index(answer);
        case SlotLabels::letters_then_digits:
            // Digits are numbered after an offset here: '1' gives 0 + kFirstDigitSlot, '6' gives 5
            // + kFirstDigitSlot.
            if (const auto digit = digit_index(answer)) return static_cast<uint16_t>(*digit + kFirstDigitSlot);
            return letter_index(answer);
        case SlotLabels::letters:
        case SlotLabels::none:
            break;
    }
    return letter_index(answer);
}

}  // namespace kesto
