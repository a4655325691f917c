// The kinds of module an image holds, told apart by load segment: what the listing calls each
// kind, its short name in messages, the word that names it in extracted files and the JSON
// document, its slots, and whether it holds a logo. Every text about a kind comes from here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kesto {

// How the slots of a kind with several load segments are labelled.
enum class SlotLabels : uint8_t {
    none,                 // a kind with one load segment
    digits,               // '1', '2', ...
    letters,              // 'A', 'B', ...
    letters_then_digits,  // 'A' to 'D' (ROMs placed at an address), then '1' to '4'
};

// With letters_then_digits, the slots from this index on carry digits.
inline constexpr uint16_t kFirstDigitSlot = 4;

// One kind: the load segments base to base + count - 1. A kind with several segments keeps one
// module per slot.
struct ComponentKind {
    uint16_t base;
    uint16_t count;
    SlotLabels labels;
    const char* address_text;  // the load address that an add stores, as the option table knows it
    const char* kind_name;     // the listing's name, unpadded and without the slot: "VGA ROM"
    const char* short_name;    // in messages: "[VGA] ROM is release"
    const char* word;          // in extracted file names and the JSON document: "vga"
    bool logo;                 // holds a logo or an EPA pattern in the logo format
};

// Every kind, in the order of their load segments.
std::span<const ComponentKind> component_kinds();

// Gives the kind whose load segments hold the segment, or null for a segment of no kind.
const ComponentKind* component_kind(uint16_t load_segment);

// Gives the label of a slot index: VGA 1 to 6, PCI A to Z, ISA A to D and then 1 to 4.
char slot_label(const ComponentKind& kind, uint16_t slot_index);

// Gives the listing's name of a module without padding: "CPU micro code", "VGA ROM[1]",
// "Other(40A8:0000)" for a segment of no kind.
std::string listing_name(uint16_t load_segment, uint16_t load_offset);

// Gives the word of a module's kind: "logo", "cpu", "vga", "oem3"; "other-40a8-0000" for a
// segment of no kind.
std::string kind_word(uint16_t load_segment, uint16_t load_offset);

// Whether modules of the load segment hold logos or EPA patterns (LOGO, LOGO1 to 7, EPA, EPA1 to 7).
bool is_logo_segment(uint16_t load_segment);

}  // namespace kesto
