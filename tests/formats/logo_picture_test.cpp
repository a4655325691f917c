// Logos written back as 16-colour BMPs: the converter of the logo option turns the picture into the
// same LogoBitmap, also where entries share a 6-bit colour or hold a preset colour out of place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/little_endian.h"
#include "formats/logo_bitmap.h"
#include "formats/logo_picture.h"
#include "tests/support/test_files.h"

namespace kesto::test {
namespace {

// Gives an 8 x 2 LogoBitmap in which every entry is used, the colours first appearing in the order
// of their entries when scanned as the converter scans (bottom row first, left to right).
Bytes every_entry_logo() {
    Bytes logo = {'T', 'V', 'B', 'M', 8, 0, 2, 0};
    // Row 0 (the top) holds entries 8 to 15, row 1 entries 0 to 7; a row is four one-byte planes.
    for (const uint8_t first : {8, 0}) {
        for (uint8_t plane = 0; plane < 4; ++plane) {
            uint8_t bits = 0;
            for (uint8_t x = 0; x < 8; ++x) {
                if (((first + x) >> plane) & 1) bits |= static_cast<uint8_t>(0x80 >> x);
            }
            logo.push_back(bits);
        }
    }
    logo.insert(logo.end(), {'R', 'G', 'B', ' '});
    // Entry 1 and 8 black like the preset 0, 2 white like 15, 3 grey like 7, 4 blue like 9, 5 and 6
    // alike, the free entries 10 to 14 as the converter leaves them.
    const uint8_t six_bit[16][3] = {{0, 0, 0},    {0, 0, 0},    {63, 63, 63}, {32, 32, 32}, {63, 0, 0},   {16, 32, 48},
                                    {16, 32, 48}, {32, 32, 32}, {0, 0, 0},    {63, 0, 0},   {63, 63, 63}, {63, 63, 63},
                                    {63, 63, 63}, {63, 63, 63}, {63, 63, 63}, {63, 63, 63}};
    for (const auto& entry : six_bit) logo.insert(logo.end(), entry, entry + 3);
    return logo;
}

TEST(LogoPicture, ConvertsBackToTheSameLogoWithThePresetColoursExact) {
    ScratchDir dir;
    const Bytes logo = every_entry_logo();
    const LogoPicture picture = logo_picture(logo);
    ASSERT_EQ(picture.refusal, "");
    const Bytes& bmp = picture.bmp;
    ASSERT_EQ(bmp.size(), 118u + 2 * 4);
    EXPECT_EQ(load_le16(bmp.data() + 28), 4);
    const auto colour = [&bmp](size_t entry) { return Bytes(bmp.begin() + 54 + 4 * entry, bmp.begin() + 58 + 4 * entry); };
    EXPECT_EQ(colour(0), Bytes({0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(colour(7), Bytes({0x80, 0x80, 0x80, 0x00}));
    EXPECT_EQ(colour(9), Bytes({0xFF, 0x00, 0x00, 0x00}));
    EXPECT_EQ(colour(15), Bytes({0xFF, 0xFF, 0xFF, 0x00}));
    for (size_t entry = 0; entry < 16; ++entry) {
        for (size_t part = 0; part < 3; ++part) EXPECT_EQ(colour(entry)[part] >> 2, logo[20 + 3 * entry + part]);
    }
    // The bottom row is stored first, the left pixel in the high half of a byte.
    EXPECT_EQ(Bytes(bmp.begin() + 118, bmp.end()), Bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));

    write_file("logo.bmp", bmp);
    ASSERT_TRUE(convert_logo_bitmap("logo.bmp", "logo.bin").ok);
    EXPECT_EQ(read_file("logo.bin"), logo);
}

TEST(LogoPicture, BytesThatAreNoLogoBitmapGetNoPicture) {
    const Bytes logo = every_entry_logo();
    Bytes no_magic = logo;
    no_magic[0] = 'X';
    Bytes longer = logo;
    longer.push_back(0);
    Bytes no_rgb = logo;
    no_rgb[16] = 'X';
    Bytes bright = logo;
    bright[67] = 64;
    const struct {
        Bytes bytes;
        std::string refusal;
    } cases[] = {
        {no_magic, "not a LogoBitmap (no \"TVBM\" at its start)"},
        {Bytes(logo.begin(), logo.begin() + 40), "not a LogoBitmap (no \"TVBM\" at its start)"},
        {longer, "a LogoBitmap of 8 x 2 pixels takes 68 bytes, not 69"},
        {no_rgb, "no \"RGB \" before the colour table of the LogoBitmap"},
        {bright, "a colour of the LogoBitmap is over 63"},
    };
    for (const auto& c : cases) {
        const LogoPicture picture = logo_picture(c.bytes);
        EXPECT_EQ(picture.refusal, c.refusal);
        EXPECT_TRUE(picture.bmp.empty());
    }
}

}  // namespace
}  // namespace kesto::test
