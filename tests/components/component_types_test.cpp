#include "components/component_types.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(OptionTable, EveryOptionMapsToItsCodeAddressAndShortName) {
    struct Row {
        const char* option;
        ComponentType code;
        const char* address;
        uint16_t segment;
        const char* short_name;
    };
    const Row rows[] = {
        {"/vga", 1, "4080:0", 0x4080, "VGA"},       {"/logo", 5, "4000:0", 0x4000, "Logo"},
        {"/cpucode", 8, "4001:0", 0x4001, "CPUCODE"}, {"/acpi", 10, "4003:0", 0x4003, "ACPI"},
        {"/acpitbl", 11, "4003:0", 0x4003, "ACPI"},  {"/pci", 13, "4086:0", 0x4086, "PCI"},
        {"/isa", 17, "40A0:0", 0x40A0, "ISA"},       {"/fnt2", 20, "400a:0", 0x400A, "FNT2"},
        {"/mib", 25, "400f:0", 0x400F, "MIB"},       {"/xgroup", 36, "407F:0", 0x407F, "XGROUP"},
        {"/epa7", 43, "401f:0", 0x401F, "EPA7"},     {"/logo2", 44, "4020:0", 0x4020, "Logo2"},
        {"/tvkflash", 50, "4026:0", 0x4026, "Flash ROM"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        EXPECT_EQ(option_code(row.option), row.code);
        EXPECT_STREQ(component_info(row.code).address_text, row.address);
        EXPECT_EQ(component_info(row.code).segment, row.segment);
        EXPECT_EQ(component_short_name(row.code), row.short_name);
    }
    int with_option = 0;
    for (int code = 1; code <= 50; ++code) with_option += component_info(static_cast<ComponentType>(code)).option != nullptr;
    EXPECT_EQ(with_option, 47);  // every code but 2, 3 and 6
    EXPECT_EQ(component_short_name(37), "");
    EXPECT_EQ(component_short_name(2), "");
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
