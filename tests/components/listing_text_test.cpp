// The texts that the listing builds from sizes and load addresses, and the slot labels and
// answers shared with release and extract.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/component_listing.h"
#include "components/release_extract.h"
#include "components/slot_ranges.h"
#include "tests/support/captured_console.h"

namespace kesto {
namespace {

// Pins the texts a listing is built from, each against literal strings: sizes, item names by load
// segment, slot labels and default file names. The first two tests run tables of cases, the size
// texts being read back from a captured console. The slot test takes its ranges by component type
// and then expects the lookup by segment to give the very same objects. Padding and letter case
// are part of the expected texts, so a change in column width shows up here.
TEST(SizeText, BothFormsWithHexadecimalAndKilobytes) {
    struct Case {
        int32_t size;
        bool blanks;
        std::string text;
    };
    // The hexadecimal part has at least five digits and shows a negative size as its 32-bit
    // pattern, while the kilobytes keep the sign: -0x100 gives FFFFFF00h and -256/1024 = -0.25.
    // Two decimals are rounded, so 0x7FFFFFFF, just under 2097152K, reads 2097152.00K.
    const std::vector<Case> cases = {
        {0x4A54, false, "04A54h(18.58K)"},
        {0x10000, false, "10000h(64.00K)"},
        {0x23456, true, "  23456h(141.08K)"},
        {-0x100, false, "FFFFFF00h(-0.25K)"},
        {0, true, "  00000h(0.00K)"},
        {0x7FFFFFFF, false, "7FFFFFFFh(2097152.00K)"},
    };
    for (const Case& c : cases) {
        test::CapturedConsole console;
        print_size_text(console.console(), c.size, c.blanks);
        EXPECT_EQ(console.out(), c.text) << c.size;
    }
}

TEST(ListingItemName, EveryKindOfLoadSegment) {
    struct Case {
        uint16_t segment;
        uint16_t offset;
        std::string name;
    };
    // The cases sit on the edges of the ranges, where an off-by-one would show: 0x4086 + 25 =
    // 0x409F is still PCI driver[Z], and 0x40A0 starts the ISA names. Segments in the gaps, such
    // as 0x4027 and 0x407E, fall to Other with their address.
    const std::vector<Case> cases = {
        {0x4000, 0, "LOGO BitMap     "}, {0x4001, 0, "CPU micro code  "}, {0x4007, 0, "VRS ROM         "},
        {0x4008, 0, "FNT0 ROM        "}, {0x400D, 0, "FNT5 ROM        "}, {0x400F, 0, "MIB ROM         "},
        {0x4012, 0, "OEM0 CODE       "}, {0x4019, 0, "OEM7 CODE       "}, {0x401A, 0, "EPA2 ROM        "},
        {0x401F, 0, "EPA7 ROM        "}, {0x4020, 0, "LOGO2 ROM       "}, {0x4025, 0, "LOGO7 ROM       "},
        {0x4026, 0, "Flash ROM       "}, {0x407F, 0, "XGROUP CODE     "}, {0x4080, 0, "VGA ROM[1]      "},
        {0x4085, 0, "VGA ROM[6]      "}, {0x4086, 0, "PCI driver[A]   "}, {0x409F, 0, "PCI driver[Z]   "},
        {0x40A0, 0, "ISA ROM[A]      "}, {0x40A3, 0, "ISA ROM[D]      "}, {0x40A4, 0, "ISA ROM[1]      "},
        {0x40A7, 0, "ISA ROM[4]      "}, {0x40A8, 0, "Other(40A8:0000)"}, {0x4027, 0x12, "Other(4027:0012)"},
        {0x407E, 0, "Other(407E:0000)"}, {0x5000, 0xFFFF, "Other(5000:FFFF)"}, {0x3FFF, 0, "Other(3FFF:0000)"},
    };
    for (const Case& c : cases) {
        const std::string name = listing_item_name(c.segment, c.offset);
        EXPECT_EQ(name, c.name) << std::hex << c.segment;
        // Names are padded to 16 characters, the exact length of "Other(40A8:0000)", so that what
        // follows them lines up.
        EXPECT_EQ(name.size(), 16u);
    }
}

TEST(SlotRanges, LabelsAndAnswersPerKind) {
    const SlotRange& vga = *slot_range_of_type(component::vga);
    const SlotRange& pci = *slot_range_of_type(component::pci);
    const SlotRange& isa = *slot_range_of_type(component::isa);
    EXPECT_EQ(slot_range_of_type(component::logo), nullptr);
    EXPECT_EQ(slot_label(vga, 2), '3');
    EXPECT_EQ(slot_label(pci, 2), 'C');
    EXPECT_EQ(slot_label(isa, 3), 'D');
    // ISA labels are letters for slots 0 to 3 and digits from slot 4 on, so slot 5 is the second
    // digit.
    EXPECT_EQ(slot_label(isa, 5), '2');

    struct Case {
        const SlotRange* range;
        int answer;
        std::optional<uint16_t> slot;
    };
    // Answers are int so that EOF can be passed like a key. An ISA slot can be reached by letter
    // or digit: 'F' counts from 'A' to 5, and '2' gives 4 + 1 = 5 as well. Letters are taken in
    // either case.
    const std::vector<Case> cases = {
        {&vga, '1', 0},  {&vga, '6', 5},  {&vga, '7', {}},  {&vga, 'A', {}}, {&vga, '0', {}},
        {&pci, 'c', 2},  {&pci, 'B', 1},  {&pci, 'Z', 25},  {&pci, '9', {}}, {&pci, EOF, {}},
        {&isa, '2', 5},  {&isa, 'F', 5},  {&isa, 'a', 0},   {&isa, '6', 9},  {&isa, '7', {}},
        {&isa, '\n', {}},
    };
    for (const Case& c : cases) EXPECT_EQ(slot_choice(*c.range, c.answer), c.slot) << c.range->kind_name << c.answer;
    // Compares addresses, so both lookups must return the same table entry and not an equal copy.
    EXPECT_EQ(slot_range_of_segment(0x409F), &pci);
    EXPECT_EQ(slot_range_of_segment(0x40A7), &isa);
    EXPECT_EQ(slot_range_of_segment(0x40A8), nullptr);
    EXPECT_EQ(slot_range_of_segment(0x407F), nullptr);
}

// Backslash, slash and colon all end a directory or drive part. What follows the last of them is
// returned as it is, even when it is empty or "..".
TEST(DefaultExtractName, OnlyTheLastComponentOfTheStoredName) {
    EXPECT_EQ(default_extract_name("VGA.BIN"), "VGA.BIN");
    EXPECT_EQ(default_extract_name("i:\\eprom\\R4ODID.BMP"), "R4ODID.BMP");
    EXPECT_EQ(default_extract_name("../../etc/passwd"), "passwd");
    EXPECT_EQ(default_extract_name("C:AUTOEXEC.BAT"), "AUTOEXEC.BAT");
    EXPECT_EQ(default_extract_name("/tmp/"), "");
    EXPECT_EQ(default_extract_name("a/.."), "..");
}

}  // namespace
}  // namespace kesto
