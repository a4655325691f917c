#include "components/component_types.h"

#include <array>

namespace kesto {

namespace {

constexpr ComponentInfo kNoComponent{nullptr, nullptr, kNoLoadSegment, ""};

// Indexed by code; the codes 2, 3 and 6 have no option and no load address.
constexpr std::array<ComponentInfo, 51> kComponents{{
    kNoComponent,
    {"/vga", "4080:0", 0x4080, "VGA"},
    kNoComponent,
    kNoComponent,
    {"/other", nullptr, kNoLoadSegment, "Other"},
    {"/logo", "4000:0", 0x4000, "Logo"},
    kNoComponent,
    {"/d", nullptr, kNoLoadSegment, "D"},
    {"/cpucode", "4001:0", 0x4001, "CPUCODE"},
    {"/epa", "4002:0", 0x4002, "EPA"},
    {"/acpi", "4003:0", 0x4003, "ACPI"},
    {"/acpitbl", "4003:0", 0x4003, "ACPI"},
    {"/vsa", "4004:0", 0x4004, "VSA"},
    {"/pci", "4086:0", 0x4086, "PCI"},
    {"/hpm", "4005:0", 0x4005, "HPM"},
    {"/hpc", "4006:0", 0x4006, "HPC"},
    {"/vrs", "4007:0", 0x4007, "VRS"},
    {"/isa", "40A0:0", 0x40A0, "ISA"},
    {"/fnt0", "4008:0", 0x4008, "FNT0"},
    {"/fnt1", "4009:0", 0x4009, "FNT1"},
    {"/fnt2", "400a:0", 0x400A, "FNT2"},
    {"/fnt3", "400b:0", 0x400B, "FNT3"},
    {"/fnt4", "400c:0", 0x400C, "FNT4"},
    {"/fnt5", "400d:0", 0x400D, "FNT5"},
    {"/ygroup", "400e:0", 0x400E, "YGROUP"},
    {"/mib", "400f:0", 0x400F, "MIB"},
    {"/epa1", "4010:0", 0x4010, "EPA1"},
    {"/logo1", "4011:0", 0x4011, "LOGO1"},
    {"/oem0", "4012:0", 0x4012, "OEM0"},
    {"/oem1", "4013:0", 0x4013, "OEM1"},
    {"/oem2", "4014:0", 0x4014, "OEM2"},
    {"/oem3", "4015:0", 0x4015, "OEM3"},
    {"/oem4", "4016:0", 0x4016, "OEM4"},
    {"/oem5", "4017:0", 0x4017, "OEM5"},
    {"/oem6", "4018:0", 0x4018, "OEM6"},
    {"/oem7", "4019:0", 0x4019, "OEM7"},
    {"/xgroup", "407F:0", 0x407F, "XGROUP"},
    {"/btvga", nullptr, kNoLoadSegment, ""},
    {"/epa2", "401a:0", 0x401A, "EPA2"},
    {"/epa3", "401b:0", 0x401B, "EPA3"},
    {"/epa4", "401c:0", 0x401C, "EPA4"},
    {"/epa5", "401d:0", 0x401D, "EPA5"},
    {"/epa6", "401e:0", 0x401E, "EPA6"},
    {"/epa7", "401f:0", 0x401F, "EPA7"},
    {"/logo2", "4020:0", 0x4020, "Logo2"},
    {"/logo3", "4021:0", 0x4021, "Logo3"},
    {"/logo4", "4022:0", 0x4022, "Logo4"},
    {"/logo5", "4023:0", 0x4023, "Logo5"},
    {"/logo6", "4024:0", 0x4024, "Logo6"},
    {"/logo7", "4025:0", 0x4025, "Logo7"},
    {"/tvkflash", "4026:0", 0x4026, "Flash ROM"},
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

const ComponentInfo& component_info(ComponentType type) {
    return type < kComponents.size() ? kComponents[type] : kNoComponent;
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
