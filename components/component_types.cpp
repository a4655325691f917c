#include "components/component_types.h"

#include <array>

#include "components/component_kinds.h"

namespace kesto {

namespace {

// An option and the first load segment of the kind that it adds; an option that adds no kind of
// its own (kNoLoadSegment) carries its short name here.
struct OptionRow {
    const char* option;
    uint16_t segment;
    const char* short_name = "";
};

constexpr OptionRow kNoOption{nullptr, kNoLoadSegment};

// Indexed by code; the codes 2, 3 and 6 have no option and no load address. The address texts
// and the short names of the kinds come from the table of kinds.
constexpr std::array<OptionRow, 51> kComponents{{
    kNoOption,
    {"/vga", 0x4080},
    kNoOption,
    kNoOption,
    {"/other", kNoLoadSegment, "Other"},
    {"/logo", 0x4000},
    kNoOption,
    {"/d", kNoLoadSegment, "D"},
    {"/cpucode", 0x4001},
    {"/epa", 0x4002},
    {"/acpi", 0x4003},
    {"/acpitbl", 0x4003},
    {"/vsa", 0x4004},
    {"/pci", 0x4086},
    {"/hpm", 0x4005},
    {"/hpc", 0x4006},
    {"/vrs", 0x4007},
    {"/isa", 0x40A0},
    {"/fnt0", 0x4008},
    {"/fnt1", 0x4009},
    {"/fnt2", 0x400A},
    {"/fnt3", 0x400B},
    {"/fnt4", 0x400C},
    {"/fnt5", 0x400D},
    {"/ygroup", 0x400E},
    {"/mib", 0x400F},
    {"/epa1", 0x4010},
    {"/logo1", 0x4011},
    {"/oem0", 0x4012},
    {"/oem1", 0x4013},
    {"/oem2", 0x4014},
    {"/oem3", 0x4015},
    {"/oem4", 0x4016},
    {"/oem5", 0x4017},
    {"/oem6", 0x4018},
    {"/oem7", 0x4019},
    {"/xgroup", 0x407F},
    {"/btvga", kNoLoadSegment},
    {"/epa2", 0x401A},
    {"/epa3", 0x401B},
    {"/epa4", 0x401C},
    {"/epa5", 0x401D},
    {"/epa6", 0x401E},
    {"/epa7", 0x401F},
    {"/logo2", 0x4020},
    {"/logo3", 0x4021},
    {"/logo4", 0x4022},
    {"/logo5", 0x4023},
    {"/logo6", 0x4024},
    {"/logo7", 0x4025},
    {"/tvkflash", 0x4026},
}};

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Gives the value of a hexadecimal digit, or -1.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ComponentInfo component_info(ComponentType type) {
    const OptionRow& row = type < kComponents.size() ? kComponents[type] : kNoOption;
    const ComponentKind* kind = row.segment == kNoLoadSegment ? nullptr : component_kind(row.segment);
    if (!kind) return {row.option, nullptr, row.segment, row.short_name};
    return {row.option, kind->address_text, row.segment, kind->short_name};
}

bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

ComponentType option_code(std::string_view argument) {
    for (ComponentType type = 1; type <= component::last; ++type) {
        const char* option = kComponents[type].option;
        if (option && equal_folded(argument, option)) return type;
    }
    return component::none;
}

std::string_view component_short_name(ComponentType type) { return component_info(type).short_name; }

std::optional<uint16_t> parse_hex_address(std::string_view text, bool slash_rule) {
    uint16_t value = 0;
    for (char c : text) {
        if (c == ':' || (slash_rule && c == '/')) break;
        const int digit = hex_digit(c);
        if (digit < 0) return std::nullopt;
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

IsaLoadAddress isa_load_address(uint16_t isa_address) {
    return isa_address != 0 ? IsaLoadAddress{"40A0:0", 0x40A0} : IsaLoadAddress{"40A4:0", 0x40A4};
}

}  // namespace kesto
