// Pictures known by their first bytes, and the PCI class of an option ROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "components/content_checks.h"
#include "tests/support/image_builder.h"

namespace kesto {
namespace {

using Bytes = std::vector<uint8_t>;

// An icon directory of one entry whose image lies right behind it.
Bytes icon_head() {
    // The directory takes 6 bytes and its single entry 16, so the image offset in the last four
    // bytes is 22. The image size, 0x468 or 1128 bytes, exceeds the 64 bytes of the head, so the
    // check has to accept an image that runs past what it is given.
    const Bytes directory = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x68, 0x04, 0, 0, 22, 0, 0, 0};
    Bytes head(64, 0);
    std::copy(directory.begin(), directory.end(), head.begin());
    return head;
}

// Near misses stand beside the real formats: a PNG signature lacking its eighth byte, "GIF88a",
// and a RIFF file whose type at byte 8 is "WAVE" instead of "WEBP". TIFF is known in both byte
// orders.
TEST(PictureFormat, KnowsEachFormatByItsMagicAndNothingThatMerelyResemblesIt) {
    struct Case {
        Bytes head;
        std::optional<std::string_view> format;
    };
    Bytes bad_icon = icon_head();
    // Byte 18 is the low byte of the image offset; 4 is less than the 22 bytes of the directory.
    bad_icon[18] = 4;  // the image would lie inside the directory
    const std::vector<Case> cases = {
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, "PNG"},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, std::nullopt},  // cut short
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, "JPEG"},
        {{'G', 'I', 'F', '8', '7', 'a', 1, 0}, "GIF"},
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0}, "GIF"},
        {{'G', 'I', 'F', '8', '8', 'a', 1, 0}, std::nullopt},
        {{'I', 'I', 0x2A, 0, 8, 0, 0, 0}, "TIFF"},
        {{'M', 'M', 0, 0x2A, 0, 0, 0, 8}, "TIFF"},
        {{'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}, "WebP"},
        {{'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E'}, std::nullopt},
        {icon_head(), "ICO"},
        {bad_icon, std::nullopt},
        {test::sixteen_colour_bitmap(8, 8), std::nullopt},
        {{'T', 'V', 'B', 'M', 8, 0, 8, 0}, std::nullopt},
        {{}, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(picture_format(cases[i].head), cases[i].format) << "case " << i;
}

TEST(PictureFormat, TheRefusalGivesACommandThatTheShellTakesAsItIs) {
    const std::string plain = picture_refusal("logo.png", "PNG");
    EXPECT_NE(plain.find("logo.png is a PNG picture"), std::string::npos) << plain;
    EXPECT_NE(plain.find("\nconvert logo.png "), std::string::npos) << plain;
    EXPECT_TRUE(plain.ends_with(" BMP3:logo-logo.bmp")) << plain;
    // The leading dash gets "./" in front so that convert does not take the name for an option.
    // Inside single quotes a quote is written by closing them, adding an escaped quote and opening
    // them again.
    const std::string odd = picture_refusal("-my 'pic'", "GIF");
    EXPECT_NE(odd.find("convert './-my '\\''pic'\\''' "), std::string::npos) << odd;
}

TEST(PciClass, IsReadFromThePciDataStructureOnly) {
    Bytes rom = test::pci_option_rom(4, 0x8086, 0x100E);
    // The PCI data structure of this ROM starts at 0x1C, and the base class is its byte 0x0F.
    rom[0x1C + 0x0F] = 0x02;
    EXPECT_EQ(pci_base_class_of(rom), 0x02);
    rom[0x1C] = 'X';  // no "PCIR": no class
    EXPECT_EQ(pci_base_class_of(rom), std::nullopt);
    EXPECT_EQ(pci_base_class_of(test::isa_rom(2)), std::nullopt);
    Bytes cut(rom.begin(), rom.begin() + 0x1C + 0x0F);  // the structure runs past the end
    EXPECT_EQ(pci_base_class_of(cut), std::nullopt);
    EXPECT_EQ(pci_class_text(0x02), "network controller (PCI class 02h)");
    EXPECT_EQ(pci_class_text(0xFF), "device of an unlisted class (PCI class FFh)");
}

TEST(ContentNotes, NameALogoThatIsNoLogoBitmapAndAVgaRomOfAnotherClass) {
    Bytes nic = test::pci_option_rom(4, 0x8086, 0x100E);
    nic[0x1C + 0x0F] = 0x02;
    Bytes display = nic;
    display[0x1C + 0x0F] = kDisplayClass;
    // The same ROM earns a note in a VGA slot as a network controller and none once its class byte
    // says display.
    EXPECT_EQ(content_notes(0x4081, nic).size(), 1u);
    EXPECT_TRUE(content_notes(0x4081, display).empty());
    EXPECT_TRUE(content_notes(0x4086, nic).empty());  // a PCI slot takes any class
    EXPECT_EQ(content_notes(0x4000, Bytes{'P', 'N', 'G'}).size(), 1u);
    // The same 100 zero bytes earn a note here but none at 0x4012, so the segment decides whether
    // a bitmap is expected.
    EXPECT_EQ(content_notes(0x4022, Bytes(100, 0)).size(), 1u);
    EXPECT_TRUE(content_notes(0x4012, Bytes(100, 0)).empty());
}

}  // namespace
}  // namespace kesto
