// The component kinds: the option that names each one, its code, its load address
// and the short name used in messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kesto {

using ComponentType = uint8_t;

// The codes that the rest of the tool names; every other code is a plain fixed-address kind.
namespace component {
inline constexpr ComponentType none = 0;
inline constexpr ComponentType vga = 1;
inline constexpr ComponentType other = 4;
inline constexpr ComponentType logo = 5;
inline constexpr ComponentType display = 7;
inline constexpr ComponentType cpucode = 8;
inline constexpr ComponentType epa = 9;
inline constexpr ComponentType acpi = 10;
inline constexpr ComponentType acpitbl = 11;
inline constexpr ComponentType vsa = 12;
inline constexpr ComponentType pci = 13;
inline constexpr ComponentType hpm = 14;
inline constexpr ComponentType hpc = 15;
inline constexpr ComponentType isa = 17;
inline constexpr ComponentType mib = 25;
inline constexpr ComponentType btvga = 37;
inline constexpr ComponentType tvkflash = 50;
inline constexpr ComponentType last = 50;
}  // namespace component

inline constexpr uint16_t kNoLoadSegment = 0xFFFF;
inline constexpr size_t kLoadAddressTextMax = 6;

// What the tool knows of a code.
struct ComponentInfo {
    const char* option;        // null for the codes that no option yields
    const char* address_text;  // null when the kind has no fixed load address
    uint16_t segment;
    const char* short_name;
};

// Gives the row of a code (an empty row for codes outside 1 to 50), its address text and short
// name taken from the kind that the code adds.
ComponentInfo component_info(ComponentType type);

// Gives the code of an argument, compared as a whole string with a-z folded to A-Z; 0 when none.
ComponentType option_code(std::string_view argument);

// Whether two texts are equal with only the ASCII letters a-z folded to A-Z.
bool equal_folded(std::string_view a, std::string_view b);

// Gives the short name of a code, as used in "[%s] ROM is release" and the /err report.
std::string_view component_short_name(ComponentType type);

// Gives the 16-bit value of a hexadecimal address text up to ':' (or '/' with the slash rule);
// nothing when a character before that is no hexadecimal digit.
std::optional<uint16_t> parse_hex_address(std::string_view text, bool slash_rule);

// The load address of an /isa turn once its address argument is known.
struct IsaLoadAddress {
    const char* text;
    uint16_t segment;
};

// Gives "40A0:0" with an address and "40A4:0" without one (isa_address 0).
IsaLoadAddress isa_load_address(uint16_t isa_address);

}  // namespace kesto
