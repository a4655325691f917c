/*
 * Decodes the 48-byte header of a processor micro code update, checks the whole unit and puts the
 * outcome into words. check_microcode_unit orders its tests so that each may rely on the ones
 * before it, and no read goes past the bytes at hand. microcode_fault_text takes the fault found
 * there and reads the header again for the numbers it quotes. microcode_unit_passes is the shorter
 * test: it takes no length, so its caller must hold 2048 bytes.
 */
#include "formats/microcode_unit.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "codec/little_endian.h"

namespace kesto {

namespace {

// Header fields of a unit that must not be 0: version, revision, date, signature, checksum, loader.
constexpr std::array<size_t, 6> kNonZeroFields{0, 4, 8, 12, 16, 20};

// The table of further processor signatures behind a unit's data: a count, its own checksum and
// 12 reserved bytes, then 12 bytes a signature.
constexpr size_t kExtendedHeader = 20;
constexpr size_t kExtendedEntry = 12;

// Gives the sum of the little-endian words of bytes[0, n) modulo 2^32; n is a multiple of 4.
uint32_t word_sum(const uint8_t* bytes, size_t n) {
    uint32_t sum = 0;
    for (size_t at = 0; at + 4 <= n; at += 4) sum += load_le32(bytes + at);
    return sum;
}

// Whether the table behind the data, when there is one, holds the entries its count names and adds
// up to 0.
bool extended_table_holds(const uint8_t* unit, const MicrocodeHeader& header) {
    // Cannot wrap below 0, because the caller has already checked that header and data fit the
    // total size. With the default sizes it is 2048 - 48 - 2000 = 0: no table.
    const size_t length = header.total_size - kMicrocodeHeader - header.data_size;
    if (length == 0) return true;
    if (length < kExtendedHeader) return false;
    const uint8_t* table = unit + kMicrocodeHeader + header.data_size;
    // Computed in 64 bits, since the count comes from the unit: 0x15555556 entries would wrap to 8
    // bytes in 32 bits and seem to fit. Two entries use 20 + 2 * 12 = 44 bytes.
    const uint64_t used = kExtendedHeader + uint64_t{load_le32(table)} * kExtendedEntry;
    // The length is compared first, which keeps the sum inside the table. Bytes behind the last
    // entry are not summed.
    return used <= length && word_sum(table, static_cast<size_t>(used)) == 0;
}

std::string hex32(uint32_t value) {
    char text[16];
    // The leading zeros matter: microcode_date_text cuts the digits at fixed positions.
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

}  // namespace

MicrocodeHeader read_microcode_header(const uint8_t* unit) {
    using namespace microcode_field;
    MicrocodeHeader header;
    header.header_version = load_le32(unit + header_version);
    header.revision = load_le32(unit + revision);
    header.date = load_le32(unit + date);
    header.signature = load_le32(unit + signature);
    header.checksum = load_le32(unit + checksum);
    header.loader_revision = load_le32(unit + loader_revision);
    header.platform_flags = load_le32(unit + processor_flags);
    const uint32_t data = load_le32(unit + data_size);
    header.data_size = data == 0 ? kDefaultMicrocodeData : data;
    // Only a unit whose data size is 0 as well takes the default total size.
    const uint32_t total = load_le32(unit + total_size);
    // With 0 in both fields the sizes become 2000 and 2048. A data size of 1000 with a total of 0
    // keeps the 0, and check_microcode_unit then reports sizes.
    header.total_size = total == 0 && data == 0 ? kDefaultMicrocodeTotal : total;
    return header;
}

MicrocodeFault check_microcode_unit(const uint8_t* unit, size_t available) {
    if (available < kMicrocodeHeader) return MicrocodeFault::short_header;
    const MicrocodeHeader header = read_microcode_header(unit);
    if (header.header_version != 1) return MicrocodeFault::header_version;
    if (header.loader_revision != 1) return MicrocodeFault::loader_revision;
    // The sum is made in 64 bits, so that a data size of 0xFFFFFFFC does not wrap to 44 and pass.
    if (header.data_size % 4 != 0 || header.total_size % 4 != 0 ||
        uint64_t{header.data_size} + kMicrocodeHeader > header.total_size) {
        return MicrocodeFault::sizes;
    }
    if (header.total_size > available) return MicrocodeFault::short_unit;
    if (header.total_size != kMicrocodeUnit) return MicrocodeFault::unit_size;
    // Version and loader revision are known to be 1 by now, so only the four fields that the
    // fault's text names can be 0 here.
    if (!microcode_fields_present(unit)) return MicrocodeFault::empty_field;
    if (!microcode_sum_holds(unit)) return MicrocodeFault::sum;
    if (!extended_table_holds(unit, header)) return MicrocodeFault::extended_table;
    return MicrocodeFault::none;
}

std::string microcode_fault_text(MicrocodeFault fault, const uint8_t* unit, size_t available) {
    // Called only in the cases that quote a field; for short_header the bytes of a whole header
    // are not there to read.
    const auto header = [&] { return read_microcode_header(unit); };
    switch (fault) {
        case MicrocodeFault::none:
            return "passes its checks";
        case MicrocodeFault::short_header:
            return "is cut short inside its header (" + std::to_string(available) + " bytes)";
        case MicrocodeFault::header_version:
            return "has header version " + std::to_string(header().header_version) + ", not 1";
        case MicrocodeFault::loader_revision:
            return "has loader revision " + std::to_string(header().loader_revision) + ", not 1";
        case MicrocodeFault::sizes:
            return "has a data size (" + std::to_string(header().data_size) + ") that does not fit its total size (" +
                   std::to_string(header().total_size) + ")";
        case MicrocodeFault::short_unit:
            return "is cut short: its total size is " + std::to_string(header().total_size) + " bytes, " +
                   std::to_string(available) + " are there";
        case MicrocodeFault::unit_size:
            return "is " + std::to_string(header().total_size) + " bytes long; the boards read units of 2048 bytes";
        case MicrocodeFault::empty_field:
            return "has 0 in its revision, date, signature or checksum field";
        case MicrocodeFault::sum:
            return "does not add up to 0 (bad checksum)";
        case MicrocodeFault::extended_table:
            return "has a table of further signatures that is cut short or does not add up to 0";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::string microcode_date_text(uint32_t date) {
    // 0x07142003 becomes "07142003" and then "2003-07-14".
    const std::string digits = hex32(date);  // MMDDYYYY
    return digits.substr(4, 4) + "-" + digits.substr(0, 2) + "-" + digits.substr(2, 2);
}

bool platform_flags_overlap(uint32_t a, uint32_t b) { return (a & b) != 0 || (a == 0 && b == 0); }

// 0xFFFFFFFF counts as -1 and so is older than 1; equal revisions are not newer.
bool revision_newer(uint32_t a, uint32_t b) { return static_cast<int32_t>(a) > static_cast<int32_t>(b); }

bool microcode_sum_holds(const uint8_t* unit) { return word_sum(unit, kMicrocodeUnit) == 0; }

bool microcode_fields_present(const uint8_t* unit) {
    return std::none_of(kNonZeroFields.begin(), kNonZeroFields.end(),
                        [unit](size_t field) { return load_le32(unit + field) == 0; });
}

// Sizes and the extended table are not looked at, and version and loader need only differ from 0.
bool microcode_unit_passes(const uint8_t* unit) { return microcode_sum_holds(unit) && microcode_fields_present(unit); }

std::string_view package_text(uint8_t processor_flags) {
    // The byte is compared whole, not bit by bit: 0x14, with the bits of 4 and 16 both set, takes
    // the default. Each text is padded to six characters.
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
