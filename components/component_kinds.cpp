/*
 * Maps a module's load segment to its kind through one constant table and builds the texts that
 * name the module. The lookup is the common step: the listing name, the kind word and the logo
 * test all start from it, and each has its own answer for a segment that no row covers. A slot is
 * not stored anywhere; it is the distance of the load segment from the base of its row. Nothing
 * here changes at run time, so the calls need no order, and the pointers and the span handed out
 * stay valid for the whole run.
 */
#include "components/component_kinds.h"

#include <array>
#include <cstdio>

namespace kesto {

namespace {

using enum SlotLabels;

// A kind of one load segment; its load address is the segment with offset 0.
constexpr ComponentKind single(uint16_t segment, const char* address_text, const char* kind_name,
                               const char* short_name, const char* word, bool logo = false) {
    // A count of 1 makes the row match this segment alone, and the label style none keeps a
    // bracketed slot out of its listing name.
    return {segment, 1, none, address_text, kind_name, short_name, word, logo};
}

// The case of the hexadecimal letters in the address texts is the one the option table has
// always stored.
constexpr std::array kKinds{
    single(0x4000, "4000:0", "LOGO BitMap", "Logo", "logo", true),
    single(0x4001, "4001:0", "CPU micro code", "CPUCODE", "cpu"),
    single(0x4002, "4002:0", "EPA pattern", "EPA", "epa", true),
    single(0x4003, "4003:0", "ACPI table", "ACPI", "acpi"),
    single(0x4004, "4004:0", "VSA driver", "VSA", "vsa"),
    single(0x4005, "4005:0", "HPM ROM", "HPM", "hpm"),
    single(0x4006, "4006:0", "HPC ROM", "HPC", "hpc"),
    single(0x4007, "4007:0", "VRS ROM", "VRS", "vrs"),
    single(0x4008, "4008:0", "FNT0 ROM", "FNT0", "fnt0"),
    single(0x4009, "4009:0", "FNT1 ROM", "FNT1", "fnt1"),
    single(0x400A, "400a:0", "FNT2 ROM", "FNT2", "fnt2"),
    single(0x400B, "400b:0", "FNT3 ROM", "FNT3", "fnt3"),
    single(0x400C, "400c:0", "FNT4 ROM", "FNT4", "fnt4"),
    single(0x400D, "400d:0", "FNT5 ROM", "FNT5", "fnt5"),
    single(0x400E, "400e:0", "YGROUP ROM", "YGROUP", "ygroup"),
    single(0x400F, "400f:0", "MIB ROM", "MIB", "mib"),
    single(0x4010, "4010:0", "EPA1 ROM", "EPA1", "epa1", true),
    single(0x4011, "4011:0", "LOGO1 ROM", "LOGO1", "logo1", true),
    single(0x4012, "4012:0", "OEM0 CODE", "OEM0", "oem0"),
    single(0x4013, "4013:0", "OEM1 CODE", "OEM1", "oem1"),
    single(0x4014, "4014:0", "OEM2 CODE", "OEM2", "oem2"),
    single(0x4015, "4015:0", "OEM3 CODE", "OEM3", "oem3"),
    single(0x4016, "4016:0", "OEM4 CODE", "OEM4", "oem4"),
    single(0x4017, "4017:0", "OEM5 CODE", "OEM5", "oem5"),
    single(0x4018, "4018:0", "OEM6 CODE", "OEM6", "oem6"),
    single(0x4019, "4019:0", "OEM7 CODE", "OEM7", "oem7"),
    single(0x401A, "401a:0", "EPA2 ROM", "EPA2", "epa2", true),
    single(0x401B, "401b:0", "EPA3 ROM", "EPA3", "epa3", true),
    single(0x401C, "401c:0", "EPA4 ROM", "EPA4", "epa4", true),
    single(0x401D, "401d:0", "EPA5 ROM", "EPA5", "epa5", true),
    single(0x401E, "401e:0", "EPA6 ROM", "EPA6", "epa6", true),
    single(0x401F, "401f:0", "EPA7 ROM", "EPA7", "epa7", true),
    single(0x4020, "4020:0", "LOGO2 ROM", "Logo2", "logo2", true),
    single(0x4021, "4021:0", "LOGO3 ROM", "Logo3", "logo3", true),
    single(0x4022, "4022:0", "LOGO4 ROM", "Logo4", "logo4", true),
    single(0x4023, "4023:0", "LOGO5 ROM", "Logo5", "logo5", true),
    single(0x4024, "4024:0", "LOGO6 ROM", "Logo6", "logo6", true),
    single(0x4025, "4025:0", "LOGO7 ROM", "Logo7", "logo7", true),
    single(0x4026, "4026:0", "Flash ROM", "Flash ROM", "flash"),
    single(0x407F, "407F:0", "XGROUP CODE", "XGROUP", "xgroup"),
    ComponentKind{0x4080, 6, digits, "4080:0", "VGA ROM", "VGA", "vga", false},
    ComponentKind{0x4086, 26, letters, "4086:0", "PCI driver", "PCI", "pci", false},
    ComponentKind{0x40A0, 8, letters_then_digits, "40A0:0", "ISA ROM", "ISA", "isa", false},
};

}  // namespace

std::span<const ComponentKind> component_kinds() { return kKinds; }

// Scans the rows in order and returns the first match. The ranges do not overlap: VGA covers 4080
// to 4085, PCI 4086 to 409F and ISA 40A0 to 40A7, so 40A8 gives null.
const ComponentKind* component_kind(uint16_t load_segment) {
    for (const ComponentKind& kind : kKinds) {
        // The lower bound must be tested too: the subtraction is done in int, so 3FFF less 4000
        // gives -1, which would pass as less than the count.
        if (load_segment >= kind.base && load_segment - kind.base < kind.count) return &kind;
    }
    return nullptr;
}

// The index is not checked against the count of the kind, so the caller must pass one within it.
char slot_label(const ComponentKind& kind, uint16_t slot_index) {
    switch (kind.labels) {
        case digits:
            return static_cast<char>('1' + slot_index);
        case letters_then_digits:
            // Digits restart at '1' after the four letters: segment 40A5 has index 5 and gets '2'.
            if (slot_index >= kFirstDigitSlot) return static_cast<char>('1' + (slot_index - kFirstDigitSlot));
            return static_cast<char>('A' + slot_index);
        case letters:
        case none:
            break;
    }
    return static_cast<char>('A' + slot_index);
}

std::string listing_name(uint16_t load_segment, uint16_t load_offset) {
    const ComponentKind* kind = component_kind(load_segment);
    if (!kind) {
        char other[20];
        // Comes to exactly 16 characters, the width to which the listing pads or cuts its item
        // names.
        std::snprintf(other, sizeof other, "Other(%04X:%04X)", load_segment, load_offset);
        return other;
    }
    std::string name = kind->kind_name;
    if (kind->labels != none) {
        name += '[';
        // The lookup has matched, so the difference lies between 0 and count - 1: segment 4082
        // gives index 2 and "VGA ROM[3]".
        name += slot_label(*kind, static_cast<uint16_t>(load_segment - kind->base));
        name += ']';
    }
    return name;
}

// The word leaves out the slot, so 4080 and 4085 both give "vga"; a caller that must tell slots
// apart needs more than this word. The offset counts only for a segment of no kind.
std::string kind_word(uint16_t load_segment, uint16_t load_offset) {
    if (const ComponentKind* kind = component_kind(load_segment)) return kind->word;
    char other[24];
    std::snprintf(other, sizeof other, "other-%04x-%04x", load_segment, load_offset);
    return other;
}

bool is_logo_segment(uint16_t load_segment) {
    const ComponentKind* kind = component_kind(load_segment);
    // The null test comes first, so a segment of no kind counts as holding no logo.
    return kind && kind->logo;
}

}  // namespace kesto
