// Processor micro code updates: 2048-byte units whose header gives the update's revision, the
// processor signature and the platform flags, and whose 512 words add up to 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kesto {

inline constexpr size_t kMicrocodeUnit = 2048;

// The header that opens every unit, and the data size and total size that a header with 0 in
// those fields stands for.
inline constexpr size_t kMicrocodeHeader = 48;
inline constexpr uint32_t kDefaultMicrocodeData = 2000;
inline constexpr uint32_t kDefaultMicrocodeTotal = 2048;

// Offsets of the unit's header fields.
namespace microcode_field {
inline constexpr size_t header_version = 0;
inline constexpr size_t revision = 4;
inline constexpr size_t date = 8;
inline constexpr size_t signature = 12;
inline constexpr size_t checksum = 16;
inline constexpr size_t loader_revision = 20;
inline constexpr size_t processor_flags = 24;
inline constexpr size_t data_size = 28;
inline constexpr size_t total_size = 32;
}  // namespace microcode_field

// The header fields of a unit, the sizes as they count (a 0 in the header stands for the sizes of
// a unit of 2048 bytes).
struct MicrocodeHeader {
    uint32_t header_version = 0;
    uint32_t revision = 0;
    uint32_t date = 0;  // BCD digits: month, day, year (0x07142003 is 2003-07-14)
    uint32_t signature = 0;
    uint32_t checksum = 0;
    uint32_t loader_revision = 0;
    uint32_t platform_flags = 0;
    uint32_t data_size = 0;
    uint32_t total_size = 0;
};

// Reads the header at the start of the unit (kMicrocodeHeader bytes).
MicrocodeHeader read_microcode_header(const uint8_t* unit);

// The first check that a unit fails, in the order they are made.
enum class MicrocodeFault {
    none,
    short_header,     // the bytes end inside the header
    header_version,   // not 1
    loader_revision,  // not 1
    sizes,            // the data does not fit the total size, or is no whole number of words
    short_unit,       // the bytes end before the total size
    unit_size,        // the total size is not 2048, the size the boards read
    empty_field,      // a field that the boards' table requires (revision, date, signature, checksum) is 0
    sum,              // the words of the unit do not add up to 0
    extended_table,   // the table of further signatures behind the data is cut short or does not add up
};

// Gives the first check that the unit fails; available is how many bytes there are from its start.
MicrocodeFault check_microcode_unit(const uint8_t* unit, size_t available);

// Gives the failed check as the end of a sentence about the unit: "has header version 2, not 1".
std::string microcode_fault_text(MicrocodeFault fault, const uint8_t* unit, size_t available);

// Gives the date as YYYY-MM-DD, digit for digit from the field's hexadecimal digits.
std::string microcode_date_text(uint32_t date);

// Whether two units of one processor signature are meant for some platform in common: their flags
// share a bit, or both are 0 (a processor without platform flags).
bool platform_flags_overlap(uint32_t a, uint32_t b);

// Whether revision a is newer than b. Revisions count as signed numbers: a negative revision is a
// pre-release, older than every released one.
bool revision_newer(uint32_t a, uint32_t b);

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
