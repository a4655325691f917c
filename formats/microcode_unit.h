// Processor micro code updates: 2048-byte units whose header gives the update's revision, the
// processor signature and the platform flags, and whose 512 words add up to 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kesto {

inline constexpr size_t kMicrocodeUnit = 2048;

// Offsets of the unit's header fields that are shown.
namespace microcode_field {
inline constexpr size_t revision = 4;
inline constexpr size_t signature = 12;
inline constexpr size_t processor_flags = 24;
}  // namespace microcode_field

// Whether the unit's 512 little-endian words add up to 0 modulo 2^32.
bool microcode_sum_holds(const uint8_t* unit);

// Whether none of the unit's header fields that must not be 0 (version, revision, date,
// signature, checksum, loader) is 0.
bool microcode_fields_present(const uint8_t* unit);

// Whether the unit is shown: its words add up to 0 and none of those fields is 0.
bool microcode_unit_passes(const uint8_t* unit);

// Gives the package text for the low byte of the processor flags.
std::string_view package_text(uint8_t processor_flags);

}  // namespace kesto
