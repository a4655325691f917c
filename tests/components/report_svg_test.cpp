// The picture's text and colours: bytes from an image become XML text that parses whatever they
// are, and every kind word keeps one colour of its own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "components/report_svg.h"

namespace kesto {
namespace {

TEST(SvgText, EscapesTheSpecialsKeepsUtf8AndDropsControlCharacters) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"VGA.ROM", "VGA.ROM"},
        {"<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&#39;"},
        {std::string("a\0b\x1B[2J\x7F", 8), "ab[2J"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},           // valid UTF-8 stays
        {"\xE9", "\xC3\xA9"},                                 // a lone byte is its Latin-1 character
        {"\xC2\x85\x85", ""},                                 // C1 controls, encoded or not, go
        {"\xC0\xBC", "\xC3\x80\xC2\xBC"},                     // an overlong '<' is two Latin-1 characters
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0"},                 // a surrogate is no UTF-8: 0x80 goes as C1
        {"\xEF\xBF\xBF", ""},                                 // U+FFFF has no place in XML
        {"\xF0\x9F\x92\xBE", "\xF0\x9F\x92\xBE"},
        {"\xE2\x82", "\xC3\xA2"},                             // a cut sequence: 0x82 is a C1 control
    };
    for (const auto& c : cases) EXPECT_EQ(svg_text(c.bytes), c.text) << c.bytes;
}

TEST(KindColour, EveryKindWordHasItsOwnFixedColour) {
    const char* words[] = {"system-bios", "logo", "logo1", "logo7", "cpu", "epa", "epa1", "epa7", "acpi", "vsa",
                           "hpm", "hpc", "vrs", "fnt0", "fnt5", "ygroup", "xgroup", "mib", "oem0", "oem1",
                           "oem7", "flash", "vga", "pci", "isa", "other-40a8-0000"};
    std::set<std::string> colours;
    for (const char* word : words) {
        const std::string colour = kind_colour(word);
        EXPECT_EQ(colour.size(), 7u) << word;
        EXPECT_TRUE(colours.insert(colour).second) << word << " shares " << colour;
    }
    // Unknown load addresses share the colour of "other", whatever their address.
    EXPECT_EQ(kind_colour("other-7000-0000"), kind_colour("other-40a8-0000"));
    EXPECT_EQ(kind_colour("vga"), "#a3aadc");
}

}  // namespace
}  // namespace kesto
