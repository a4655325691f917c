// The option table and the table of kinds: each option gives its code back and stores the address
// of its kind; the kinds share no segment and no word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "components/component_kinds.h"
#include "components/component_types.h"

namespace kesto {
namespace {

TEST(OptionTable, WholeStringAsciiFoldedComparison) {
    EXPECT_EQ(option_code("/VGA"), 1);
    EXPECT_EQ(option_code("/Vga"), 1);
    EXPECT_EQ(option_code("/vga"), 1);
    EXPECT_EQ(option_code("/d"), 7);
    EXPECT_EQ(option_code("/D"), 7);
    EXPECT_EQ(option_code("/TvkFlash"), 50);
    EXPECT_EQ(option_code("/vgax"), 0);   // merely beginning with an option is not enough
    EXPECT_EQ(option_code("/vg"), 0);
    EXPECT_EQ(option_code("vga"), 0);
    EXPECT_EQ(option_code(""), 0);
    EXPECT_EQ(option_code("/v\xc7" "a"), 0);  // nothing but a-z is folded
    EXPECT_TRUE(equal_folded("_LAST=", "_last="));
    EXPECT_FALSE(equal_folded("_last", "_last="));
}

TEST(OptionTable, EveryOptionRoundTripsAndItsAddressNamesItsKind) {
    int options = 0;
    for (int code = 0; code <= component::last + 1; ++code) {
        const ComponentInfo info = component_info(static_cast<ComponentType>(code));
        if (!info.option) continue;
        ++options;
        SCOPED_TRACE(info.option);
        // Each option text gives its own code back, also upper-cased: no two options share a text.
        EXPECT_EQ(option_code(info.option), code);
        std::string upper = info.option;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(option_code(upper), code);
        if (!info.address_text) {
            EXPECT_EQ(info.segment, kNoLoadSegment);
            continue;
        }
        // The text that an add stores parses back to the segment of the kind it adds.
        const std::string_view text = info.address_text;
        EXPECT_LE(text.size(), kLoadAddressTextMax);
        EXPECT_TRUE(text.ends_with(":0"));
        EXPECT_EQ(parse_hex_address(text, false), info.segment);
        const ComponentKind* kind = component_kind(info.segment);
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->base, info.segment);
        EXPECT_EQ(info.short_name, std::string_view(kind->short_name));
    }
    EXPECT_GT(options, 0);
    EXPECT_EQ(option_code("/ACPI"), component::acpi);
    EXPECT_STREQ(component_info(component::acpitbl).address_text, "4003:0");  // the same kind as /acpi
    EXPECT_EQ(component_short_name(component::btvga), "");
    EXPECT_EQ(component_short_name(2), "");
    EXPECT_EQ(component_info(component::last + 1).option, nullptr);
}

TEST(KindTable, KindsAreDisjointAndEachIsAddedByAnOption) {
    std::set<std::string> words;
    uint32_t next_free = 0;
    for (const ComponentKind& kind : component_kinds()) {
        SCOPED_TRACE(kind.kind_name);
        EXPECT_GE(kind.base, next_free);  // in segment order, no segment in two kinds
        next_free = uint32_t{kind.base} + kind.count;
        EXPECT_EQ(kind.count > 1, kind.labels != SlotLabels::none);
        // The listing shows every name with its slot in 16 columns.
        EXPECT_LE(listing_name(static_cast<uint16_t>(next_free - 1), 0).size(), 16u);
        const std::string word = kind.word;
        EXPECT_TRUE(words.insert(word).second) << word;
        EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) { return std::islower(c) || std::isdigit(c); }));
        bool added = false;
        for (int code = 1; code <= component::last; ++code) {
            added |= component_info(static_cast<ComponentType>(code)).segment == kind.base;
        }
        EXPECT_TRUE(added);
    }
}

TEST(KindTable, NamesWordsAndLogosBySegment) {
    struct Case {
        uint16_t segment;
        uint16_t offset;
        const char* listing;
        const char* word;
        bool logo;
    };
    const Case cases[] = {
        {0x4000, 0, "LOGO BitMap", "logo", true},        {0x4001, 0, "CPU micro code", "cpu", false},
        {0x4002, 0, "EPA pattern", "epa", true},         {0x4011, 0, "LOGO1 ROM", "logo1", true},
        {0x4019, 0, "OEM7 CODE", "oem7", false},         {0x401A, 0, "EPA2 ROM", "epa2", true},
        {0x4025, 0, "LOGO7 ROM", "logo7", true},         {0x4026, 0, "Flash ROM", "flash", false},
        {0x4085, 0, "VGA ROM[6]", "vga", false},         {0x4086, 0, "PCI driver[A]", "pci", false},
        {0x40A3, 0, "ISA ROM[D]", "isa", false},         {0x40A4, 0, "ISA ROM[1]", "isa", false},
        {0x40A8, 0, "Other(40A8:0000)", "other-40a8-0000", false},
        {0x3FFF, 0xAB, "Other(3FFF:00AB)", "other-3fff-00ab", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listing);
        EXPECT_EQ(listing_name(c.segment, c.offset), c.listing);
        EXPECT_EQ(kind_word(c.segment, c.offset), c.word);
        EXPECT_EQ(is_logo_segment(c.segment), c.logo);
    }
}

TEST(HexAddress, ParsesUpToTheColonKeepingTheLastFourDigits) {
    EXPECT_EQ(parse_hex_address("C800:0", false), 0xC800);
    EXPECT_EQ(parse_hex_address("c800:0", false), 0xC800);
    EXPECT_EQ(parse_hex_address("12345:0", false), 0x2345);
    EXPECT_EQ(parse_hex_address("C800:zz", false), 0xC800);  // the offset half is not read
    EXPECT_EQ(parse_hex_address("", false), 0);
    EXPECT_EQ(parse_hex_address("C8G0:0", false), std::nullopt);
    EXPECT_EQ(parse_hex_address("/pci", false), std::nullopt);
    EXPECT_EQ(parse_hex_address("/pci", true), 0);  // the slash rule stops at once
    EXPECT_EQ(parse_hex_address("C8Z0:0", true), std::nullopt);
}

TEST(HexAddress, IsaLoadAddressDependsOnWhetherAnAddressWasGiven) {
    EXPECT_STREQ(isa_load_address(0xC800).text, "40A0:0");
    EXPECT_EQ(isa_load_address(0xC800).segment, 0x40A0);
    EXPECT_STREQ(isa_load_address(0).text, "40A4:0");
    EXPECT_EQ(isa_load_address(0).segment, 0x40A4);
}

}  // namespace
}  // namespace kesto
