#include "formats/microcode_unit.h"

#include <algorithm>
#include <array>

#include "codec/little_endian.h"

namespace kesto {

namespace {

// Header fields of a unit that must not be 0: version, revision, date, signature, checksum, loader.
constexpr std::array<size_t, 6> kNonZeroFields{0, 4, 8, 12, 16, 20};

}  // namespace

bool microcode_sum_holds(const uint8_t* unit) {
    uint32_t sum = 0;
    for (size_t at = 0; at < kMicrocodeUnit; at += 4) sum += load_le32(unit + at);
    return sum == 0;
}

bool microcode_fields_present(const uint8_t* unit) {
    return std::none_of(kNonZeroFields.begin(), kNonZeroFields.end(),
                        [unit](size_t field) { return load_le32(unit + field) == 0; });
}

bool microcode_unit_passes(const uint8_t* unit) { return microcode_sum_holds(unit) && microcode_fields_present(unit); }

std::string_view package_text(uint8_t processor_flags) {
    switch (processor_flags) {
        case 2:
        case 8:
            return "MOBILE";
        case 4:
            return "SLOT2 ";
        case 16:
            return "PPGA  ";
        default:
            return "SLOT1 ";
    }
}

}  // namespace kesto
