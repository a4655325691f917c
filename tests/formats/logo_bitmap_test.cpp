/*
 * Checks the conversion of 16-colour bitmaps into logos, which hold an 8-byte header, rows of four
 * bit planes, the tag "RGB " and sixteen colours of three 6-bit parts. bitmap_file turns a Picture
 * into file bytes, convert writes them out and runs convert_logo_bitmap, and converted reads the
 * logo back for logo_index and logo_colour to decode. The files have fixed relative names, so a
 * ScratchDir has to exist before the first conversion of a test or case. Refusals are provoked by
 * spoiling the bytes of a good bitmap.
 */
#include "formats/logo_bitmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec/little_endian.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using test::Bytes;

// The bytes stand for blue, green, red and a fourth part, as in a bitmap's colour table. Black,
// grey, blue and white are the preset entries 0, 7, 9 and 15 of the logo palette; new colours fill
// the other twelve in the order 1 to 6, 8, 10 to 14.
const LogoColour kBlack = {0x00, 0x00, 0x00, 0x00};
const LogoColour kRed = {0x00, 0x00, 0xFF, 0x00};
const LogoColour kWhite = {0xFF, 0xFF, 0xFF, 0x00};
const LogoColour kGreen = {0x00, 0xFF, 0x00, 0x00};
const LogoColour kGrey = {0x80, 0x80, 0x80, 0x00};
const LogoColour kBlue = {0xFF, 0x00, 0x00, 0x00};
// Differs from kWhite only in the fourth byte, which is enough to make it a new colour instead of
// the preset entry 15.
const LogoColour kAllOnes = {0xFF, 0xFF, 0xFF, 0xFF};

// A 16-colour bitmap to be written as a file; rows are colour numbers, top row first.
struct Picture {
    int32_t width = 0;
    // Numbers must stay within 0 to 15: a larger one at an odd x would spill into the half byte of
    // its left neighbour.
    std::vector<std::vector<uint8_t>> rows;
    std::vector<LogoColour> colours;  // the rest of the 16 entries are black
    // 118 is 14 bytes of file header, 40 of information header and 16 colours of 4 bytes. With a
    // smaller offset the pixels start where later colours would stand, so fewer colours may be
    // listed: 62 leaves room for two.
    uint32_t pixel_offset = 118;
};

// Gives the bytes of a bottom-up, uncompressed 4-bit bitmap with a 40-byte information header.
Bytes bitmap_file(const Picture& picture) {
    // One function serves both formats, since eight pixels take four bytes as 4-bit pixels and as
    // four planes of one byte: 12 pixels round up to 8 bytes either way.
    const uint32_t row_bytes = logo_row_bytes(static_cast<uint32_t>(picture.width));
    const auto height = static_cast<uint32_t>(picture.rows.size());
    // The 118 spare bytes let the headers and a full colour table be written whatever the pixel
    // offset is; the resize at the end cuts them off again.
    Bytes file(118 + picture.pixel_offset + height * row_bytes);
    file[0] = 'B';
    file[1] = 'M';
    store_le32(&file[2], static_cast<uint32_t>(picture.pixel_offset + height * row_bytes));
    store_le32(&file[10], picture.pixel_offset);
    store_le32(&file[14], 40);
    store_le32(&file[18], static_cast<uint32_t>(picture.width));
    store_le32(&file[22], height);
    store_le16(&file[26], 1);
    store_le16(&file[28], 4);
    // The header claims 16 colours even when the Picture lists fewer, which is what the short
    // colour table case relies on.
    store_le32(&file[46], 16);
    for (size_t entry = 0; entry < picture.colours.size(); ++entry) {
        std::copy(picture.colours[entry].begin(), picture.colours[entry].end(), &file[54 + 4 * entry]);
    }
    for (uint32_t r = 0; r < height; ++r) {
        // Rows are stored bottom first, so of two rows the top one, r = 0, lands in the second
        // slot.
        uint8_t* row = &file[picture.pixel_offset + (height - 1 - r) * row_bytes];
        const auto& pixels = picture.rows[r];
        // The left pixel of each pair goes into the high half of the byte. Or-ing works because
        // the row's bytes start as 0.
        for (size_t x = 0; x < pixels.size(); ++x) row[x / 2] |= (x % 2 == 0) ? pixels[x] << 4 : pixels[x];
    }
    file.resize(picture.pixel_offset + height * row_bytes);
    return file;
}

// Converts the bitmap bytes from "in.bmp" to "TovakBmp.bmp" in the scratch folder.
ConversionResult convert(const Bytes& bitmap) {
    test::write_file("in.bmp", bitmap);
    return convert_logo_bitmap("in.bmp", "TovakBmp.bmp");
}

// Gives the converted logo, failing the test when the conversion refused.
Bytes converted(const Picture& picture) {
    ConversionResult result = convert(bitmap_file(picture));
    EXPECT_TRUE(result.ok) << result.problem;
    // A missing target gives empty bytes, so the caller still has to check the size, or read
    // through at(), before it relies on the content.
    return test::read_file("TovakBmp.bmp").value_or(Bytes{});
}

// Gives the colour index of pixel (x, y) of a logo, y counted from the top.
uint8_t logo_index(const Bytes& logo, uint32_t width, uint32_t x, uint32_t y) {
    const uint32_t row_bytes = logo_row_bytes(width);
    uint8_t index = 0;
    for (uint32_t plane = 0; plane < 4; ++plane) {
        // Within a row the planes follow each other, each a quarter of the row long. For width 12
        // a row has 8 bytes, so pixel 9 of the top row has its plane 1 bit in byte 8 + 2 + 1 = 11.
        uint8_t byte = logo.at(8 + y * row_bytes + plane * (row_bytes / 4) + x / 8);
        // The leftmost pixel is the highest bit of its byte, and plane 0 gives the lowest bit of
        // the index.
        index |= static_cast<uint8_t>(((byte >> (7 - x % 8)) & 1) << plane);
    }
    return index;
}

// Gives the 6-bit blue, green, red of a logo's colour entry.
Bytes logo_colour(const Bytes& logo, size_t entry) {
    // The colour table is the last 48 bytes, so counting from the end works without knowing the
    // picture's size.
    size_t at = logo.size() - 48 + 3 * entry;
    return Bytes(logo.begin() + static_cast<long>(at), logo.begin() + static_cast<long>(at + 3));
}

// The bottom row is scanned first: black is 0, red takes the free entry 1 and white is 15; green
// follows from the top row as 2. The top row's first eight indices are thus 1, 1, 0, 15, 2, 2, 2,
// 2, whose lowest bits 11010000 give the 0xD0 that opens the pixel data.
TEST(LogoBitmap, ConvertsTheTwelveByTwoExample) {
    test::ScratchDir scratch;
    Bytes logo = converted({12, {{1, 1, 0, 2, 3, 3, 3, 3, 1, 0, 2, 3}, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}},
                            {kBlack, kRed, kWhite, kGreen}});
    Bytes expected = {'T', 'V', 'B', 'M', 0x0C, 0x00, 0x02, 0x00,
                      0xD0, 0xA0, 0x1F, 0x30, 0x10, 0x20, 0x10, 0x20,
                      0x0F, 0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0xF0,
                      'R', 'G', 'B', ' ', 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x3F, 0x00};
    // Entries 3 to 6 were never handed out and stay white, as do entry 8 and entries 10 to 14
    // below.
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {0x3F, 0x3F, 0x3F});
    expected.insert(expected.end(), {0x20, 0x20, 0x20, 0x3F, 0x3F, 0x3F, 0x3F, 0x00, 0x00});
    for (int i = 0; i < 6; ++i) expected.insert(expected.end(), {0x3F, 0x3F, 0x3F});
    EXPECT_EQ(logo, expected);
}

TEST(LogoBitmap, HandsOutColourIndicesInOrderOfFirstUse) {
    struct Case {
        const char* name;
        std::vector<LogoColour> colours;
        std::vector<uint8_t> pixels;   // one row
        std::vector<uint8_t> indices;  // expected logo index of each pixel
    };
    std::vector<LogoColour> many;  // 14 colours, none of them a preset one
    // Blue parts 1, 2 and 3 all become 0 in 6 bits, yet each gets its own index: colours are
    // compared before they are shortened.
    for (uint8_t i = 1; i <= 14; ++i) many.push_back({i, 0, 0, 0});
    const std::vector<Case> cases = {
        {"presets keep their entries", {kWhite, kGrey, kBlue, kBlack, kRed}, {4, 0, 1, 2, 3}, {1, 15, 7, 9, 0}},
        {"a colour listed twice shares one entry", {kRed, kGreen, kRed}, {2, 1, 0, 1}, {1, 2, 1, 2}},
        {"colours past the twelfth new one get 0", many,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0},
         {1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 13, 14, 0, 0, 1}},
        // FF FF FF FF looks like a free entry; the next new colour must not share its index.
        {"an all-ones colour keeps an entry of its own", {kAllOnes, kRed}, {0, 1, 0}, {1, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir scratch;
        const auto width = static_cast<uint32_t>(c.pixels.size());
        Bytes logo = converted({static_cast<int32_t>(width), {c.pixels}, c.colours});
        ASSERT_EQ(logo.size(), 8 + logo_row_bytes(width) + 52);
        for (uint32_t x = 0; x < width; ++x) EXPECT_EQ(logo_index(logo, width, x, 0), c.indices[x]) << "pixel " << x;
    }
}

TEST(LogoBitmap, FullPaletteIsNotChangedByFurtherColours) {
    test::ScratchDir scratch;
    std::vector<LogoColour> colours;
    for (uint8_t i = 1; i <= 14; ++i) colours.push_back({i, i, i, 0});
    std::vector<uint8_t> pixels(14);
    for (uint8_t i = 0; i < 14; ++i) pixels[i] = i;
    Bytes logo = converted({14, {pixels}, colours});
    // Presets as they were, the twelve free entries with the first twelve colours.
    EXPECT_EQ(logo_colour(logo, 0), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(logo_colour(logo, 7), (Bytes{0x20, 0x20, 0x20}));
    EXPECT_EQ(logo_colour(logo, 9), (Bytes{0x3F, 0x00, 0x00}));
    EXPECT_EQ(logo_colour(logo, 15), (Bytes{0x3F, 0x3F, 0x3F}));
    // Entry 14 is the last free one and takes the twelfth colour.
    EXPECT_EQ(logo_colour(logo, 14), (Bytes{12 >> 2, 12 >> 2, 12 >> 2}));
}

// The count is of colours, not pixels, and it covers only colours the pixels use. Black has index
// 0 as its preset, so it must not be counted, and the wording changes between one colour and
// several.
TEST(LogoBitmap, NoticeCountsTheDistinctColoursDrawnAsIndexZero) {
    std::vector<LogoColour> many;  // 14 colours, none of them a preset one
    for (uint8_t i = 1; i <= 14; ++i) many.push_back({i, 0, 0, 0});
    std::vector<LogoColour> many_and_black = many;
    many_and_black.push_back(kBlack);
    const struct {
        const char* name;
        std::vector<LogoColour> colours;
        std::vector<uint8_t> pixels;
        std::string notice;
    } cases[] = {
        {"two colours past the twelfth, each drawn twice", many,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 12, 13},
         "WARNING : in.bmp: 2 colours have no room in the logo palette and are drawn as index 0."},
        {"black is drawn as index 0 by right", many_and_black,
         {14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14},
         "WARNING : in.bmp: 1 colour has no room in the logo palette and is drawn as index 0."},
        {"colours the pixels do not use take no room", many, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir scratch;
        const Picture picture{static_cast<int32_t>(c.pixels.size()), {c.pixels}, c.colours};
        const ConversionResult result = convert(bitmap_file(picture));
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.notice, c.notice);
    }
}

// Every pixel of pictures of awkward widths comes back through planes and palette, and the
// bits past the last pixel of a row are 0.
TEST(LogoBitmap, PlanesAndRowsCarryEveryPixel) {
    std::vector<LogoColour> colours = {kBlack, kGrey, kBlue, kWhite};
    // Twelve new colours and the four presets fill the palette exactly. Their blue parts are 16
    // apart, so they still differ after the shift to 6 bits and a wrong index cannot pass
    // unnoticed.
    for (uint8_t i = 0; i < 12; ++i) colours.push_back({static_cast<uint8_t>(16 * i), 0x44, 0x88, 0x00});
    // The widths lie on and around multiples of 8, where a row grows by four bytes.
    for (uint32_t width : {1u, 7u, 8u, 9u, 12u, 13u, 33u}) {
        for (uint32_t height : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            test::ScratchDir scratch;
            Picture picture{static_cast<int32_t>(width), {}, colours};
            for (uint32_t y = 0; y < height; ++y) {
                std::vector<uint8_t> row(width);
                // In the top row this is x * 7 modulo 16, which runs through all 16 colours within
                // 16 pixels.
                for (uint32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 5 + x * y) % 16);
                picture.rows.push_back(row);
            }
            Bytes logo = converted(picture);
            const uint32_t row_bytes = logo_row_bytes(width);
            ASSERT_EQ(logo.size(), 8 + height * row_bytes + 52);
            EXPECT_EQ(load_le16(&logo[4]), width);
            EXPECT_EQ(load_le16(&logo[6]), height);
            EXPECT_EQ(std::string(logo.end() - 52, logo.end() - 48), "RGB ");
            for (uint32_t y = 0; y < height; ++y) {
                // A row has room for row_bytes * 2 pixels: at width 33 that is 20 bytes and 40
                // places, the last 7 of them padding.
                for (uint32_t x = 0; x < row_bytes * 2; ++x) {
                    if (x >= width) {
                        ASSERT_EQ(logo_index(logo, width, x, y), 0) << "padding at " << x << "," << y;
                        continue;
                    }
                    const LogoColour& colour = colours[picture.rows[y][x]];
                    Bytes shown = logo_colour(logo, logo_index(logo, width, x, y));
                    ASSERT_EQ(shown, (Bytes{static_cast<uint8_t>(colour[0] >> 2), static_cast<uint8_t>(colour[1] >> 2),
                                            static_cast<uint8_t>(colour[2] >> 2)}))
                        << "pixel " << x << "," << y;
                }
            }
        }
    }
}

// Expected lengths are 8 + rows + 52, so a picture without rows or columns still gives a logo of
// 60 bytes. The widest row, 5152 pixels, takes 5152 / 8 * 4 = 2576 bytes.
TEST(LogoBitmap, AcceptsTheSizesAndLayoutsItCanRead) {
    struct Case {
        const char* name;
        Picture picture;
        size_t length;
    };
    const std::vector<Case> cases = {
        {"width a multiple of 8, one row", {16, {std::vector<uint8_t>(16, 1)}, {kBlack, kRed}}, 8 + 8 + 52},
        {"widest row", {5152, {std::vector<uint8_t>(5152, 1)}, {kBlack, kRed}}, 8 + 2576 + 52},
        {"no rows", {5, {}, {kBlack}}, 60},
        {"no columns", {0, {{}, {}}, {kBlack}}, 60},
        // Two colours listed, pixel data right behind them, the file ending before 16 colours
        // would: the pixels use only the two colours listed.
        {"short colour table", {8, {{0, 1, 1, 0, 0, 1, 1, 0}}, {kBlack, kRed}, 62}, 8 + 4 + 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir scratch;
        Bytes logo = converted(c.picture);
        EXPECT_EQ(logo.size(), c.length);
        // Only the short colour table case is 8 pixels wide. Its file is just 62 + 4 = 66 bytes
        // long, and the pixels must still find red as 1 and black as 0.
        if (c.picture.width == 8) {
            EXPECT_EQ(logo_index(logo, 8, 1, 0), 1);
            EXPECT_EQ(logo_index(logo, 8, 3, 0), 0);
        }
    }
}

// Some spoiled files break several rules at once, and the expected text fixes which is reported:
// 5153 pixels or 0x10001 rows also need more bytes than the file has, but the size is what must be
// named. The offset 374 has the same low byte as 118, so the whole field has to be read.
TEST(LogoBitmap, RefusesBitmapsItCannotConvertFaithfully) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
        const char* problem_part;
    };
    const std::vector<Case> cases = {
        {"no signature", [](Bytes& b) { b[0] = 'X'; }, "not a bitmap"},
        {"core header", [](Bytes& b) { store_le32(&b[14], 12); }, "information header of 12 bytes"},
        {"8 bits per pixel", [](Bytes& b) { store_le16(&b[28], 8); }, "8 bits per pixel"},
        {"run-length packed", [](Bytes& b) { store_le32(&b[30], 2); }, "compressed"},
        {"top-down", [](Bytes& b) { store_le32(&b[22], static_cast<uint32_t>(-2)); }, "top-down"},
        {"too many rows", [](Bytes& b) { store_le32(&b[22], 0x10001); }, "rows high"},
        {"negative width", [](Bytes& b) { store_le32(&b[18], static_cast<uint32_t>(-16)); }, "pixels wide"},
        {"row too wide", [](Bytes& b) { store_le32(&b[18], 5153); }, "5153 pixels wide"},
        {"pixel data at 256", [](Bytes& b) { store_le32(&b[10], 256 + 118); }, "offset 374"},
        {"pixel data inside the headers", [](Bytes& b) { store_le32(&b[10], 40); }, "offset 40"},
        {"rows missing", [](Bytes& b) { b.pop_back(); }, "shorter than its pixel rows"},
        {"extra row claimed", [](Bytes& b) { store_le32(&b[22], 3); }, "shorter than its pixel rows"},
        {"too short for its headers", [](Bytes& b) { b.resize(53); }, "too short"},
        {"empty file", [](Bytes& b) { b.clear(); }, "too short"},
    };
    // Two rows of 8 bytes after 118 make 134 bytes, so dropping one byte or claiming a third row,
    // which needs 142, leaves the file too short.
    const Bytes good = bitmap_file({16, {std::vector<uint8_t>(16, 1), std::vector<uint8_t>(16, 2)}, {kBlack, kRed}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir scratch;
        Bytes bitmap = good;
        c.spoil(bitmap);
        ConversionResult result = convert(bitmap);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.problem.find(c.problem_part), std::string::npos) << result.problem;
        EXPECT_NE(result.problem.find("in.bmp: "), std::string::npos) << result.problem;
        EXPECT_EQ(result.problem.find('\n'), std::string::npos);
        // The folder is new for each case, so a logo found here could only come from the refused
        // conversion.
        EXPECT_FALSE(test::file_exists("TovakBmp.bmp"));
    }
}

// A user file may carry the target's name: a refusal must not destroy it, and a conversion
// reads it whole before rewriting it.
TEST(LogoBitmap, TargetNamedLikeItsSource) {
    test::ScratchDir scratch;
    Bytes bitmap = bitmap_file({8, {std::vector<uint8_t>(8, 1)}, {kBlack, kRed}});
    Bytes compressed = bitmap;
    // Offset 30 is the compression field; any value but 0 there is meant to be refused, which
    // makes this the unconvertible twin of the good bitmap.
    store_le32(&compressed[30], 2);
    test::write_file("TovakBmp.bmp", compressed);
    EXPECT_FALSE(convert_logo_bitmap("TovakBmp.bmp", "TovakBmp.bmp").ok);
    EXPECT_EQ(test::read_file("TovakBmp.bmp"), compressed);

    test::write_file("TovakBmp.bmp", bitmap);
    EXPECT_TRUE(convert_logo_bitmap("TovakBmp.bmp", "TovakBmp.bmp").ok);
    // Converting the same bytes between two different names gives the logo that the in-place
    // conversion has to match.
    test::write_file("copy.bmp", bitmap);
    EXPECT_TRUE(convert_logo_bitmap("copy.bmp", "copy.logo").ok);
    EXPECT_EQ(test::read_file("TovakBmp.bmp"), test::read_file("copy.logo"));
}

}  // namespace
}  // namespace kesto
