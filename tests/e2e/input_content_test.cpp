// Inputs judged by what they hold: pictures that no logo is made from are refused by their first
// bytes, a network ROM given as a VGA ROM is added with a warning, and the check and the JSON
// document note modules whose data does not fit their kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

using InputContent = E2eTest;

// Gives a file of 200 bytes that begins with head.
Bytes with_tail(const Bytes& head) {
    Bytes file(200, 0x41);
    std::copy(head.begin(), head.end(), file.begin());
    return file;
}

TEST_F(InputContent, PicturesOfOtherFormatsAreRefusedAsLogosWithTheirConversion) {
    struct Case {
        std::string file;
        std::string option;
        Bytes bytes;
        std::string format;
    };
    Bytes icon = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x68, 0x04, 0, 0, 22, 0, 0, 0};
    const std::vector<Case> cases = {
        {"p.png", "/logo", with_tail({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), "PNG"},
        {"p.jpg", "/logo2", with_tail({0xFF, 0xD8, 0xFF, 0xE0}), "JPEG"},
        {"p.gif", "/epa", with_tail({'G', 'I', 'F', '8', '9', 'a'}), "GIF"},
        {"p.tif", "/epa7", with_tail({'M', 'M', 0, 0x2A}), "TIFF"},
        {"p.webp", "/logo1", with_tail({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}), "WebP"},
        {"p.ico", "/epa1", with_tail(icon), "ICO"},
        // A picture named like a bitmap is known by its bytes all the same.
        {"logo.bmp", "/logo", with_tail({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), "PNG"},
    };
    write_image();
    for (const Case& c : cases) {
        write_file(c.file, c.bytes);
        const RunResult result = kesto({"/err", c.option, c.file, "/oem0", c.file});
        EXPECT_EQ(result.exit_code, 1) << c.file;
        EXPECT_NE(result.out.find(c.file + " is a " + c.format + " picture; a logo is made from a 16-colour BMP file."),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("\nconvert " + c.file + " -background white"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("!!! Combine "), std::string::npos) << result.out;
        // The turn fails as one whose file cannot be read: the run ends there.
        EXPECT_EQ(result.out.find("Adding"), std::string::npos) << result.out;
        expect_image_unchanged();
    }
    // Any other option takes the same bytes as they are.
    EXPECT_EQ(kesto({"/err", "/oem0", "p.png"}).exit_code, 0);
}

TEST_F(InputContent, ANetworkRomGivenAsVgaRomIsAddedWithAWarningAndNotedByTheCheck) {
    std::optional<Bytes> nic;
    for (const auto& path : system_option_roms()) {
        if (path.filename() == "pxe-e1000.rom") nic = read_file(path);
    }
    if (!nic) GTEST_SKIP() << "the ipxe-qemu option ROMs are not installed";
    write_image();
    write_file("nic.rom", *nic);
    const RunResult added = kesto({"/err", "/vga", "nic.rom"});
    EXPECT_EQ(added.exit_code, 0) << added.out;
    EXPECT_NE(added.out.find("WARNING: nic.rom is the ROM of a network controller (PCI class 02h), not of a display "
                             "controller; it is added as a VGA ROM all the same."),
              std::string::npos)
        << added.out;
    ASSERT_EQ(chain().size(), 1u);

    const RunResult check = kesto({"/check"});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find("nic.rom: sound\n       note: a network controller (PCI class 02h) ROM, not a display ROM\n"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("2 modules, all sound"), std::string::npos) << check.out;
    const RunResult json = kesto({"/json"});
    EXPECT_NE(json.out.find("\"notes\": [\n        \"a network controller (PCI class 02h) ROM, not a display ROM\"\n      ]"),
              std::string::npos)
        << json.out;
}

TEST_F(InputContent, TheCheckNotesALogoModuleThatHoldsNoLogoBitmap) {
    plan.modules = {stored_member(counting(40), "LOGO.BMP", 0x4000, 0)};
    write_image();
    const RunResult check = kesto({"/check"});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find("LOGO.BMP: sound\n       note: data not in the logo format: "), std::string::npos) << check.out;
    // A logo converted from a bitmap is one.
    write_file("l.bmp", sixteen_colour_bitmap(16, 8));
    ASSERT_EQ(kesto({"/logo", "l.bmp"}).exit_code, 0);
    EXPECT_EQ(kesto({"/check"}).out.find("note:"), std::string::npos);
}

}  // namespace
}  // namespace kesto::test
