/*
 * Turns a planar logo back into a 4-bit bitmap held in memory. The size, both tags and the colour
 * values are checked before a byte of the bitmap is written, so a refusal comes with an empty
 * picture. After that the headers are filled in, the 6-bit table is widened to 8-bit colours that
 * all differ, and each row is regrouped from four planes into two pixels per byte, with the row
 * order reversed.
 */
#include "formats/logo_picture.h"

#include <algorithm>
#include <cstring>

#include "codec/little_endian.h"

namespace kesto {

namespace {

constexpr size_t kLogoHeaderBytes = 8;
// The "RGB " tag and three bytes per entry: 4 + 48 = 52, so the smallest logo has 8 + 52 = 60
// bytes.
constexpr size_t kPaletteBlockBytes = 4 + 3 * kLogoColourCount;
constexpr uint8_t kLargestSixBitValue = 63;
constexpr uint32_t kBmpFileHeaderBytes = 14;
constexpr uint32_t kBmpInfoHeaderBytes = 40;
constexpr uint32_t kBmpPixelOffset = kBmpFileHeaderBytes + kBmpInfoHeaderBytes + 4 * kLogoColourCount;
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

// Gives the colour with its low two bits of blue, green and red taken from variant (0 to 63).
LogoColour with_low_bits(const uint8_t* six_bit, unsigned variant) {
    LogoColour colour{};
    for (unsigned part = 0; part < 3; ++part) {
        // The 6-bit value stays whole in the top bits: 42 with low bits 2 gives 168 + 2 = 170.
        colour[part] = static_cast<uint8_t>((six_bit[part] << 2) | ((variant >> (2 * part)) & 3));
    }
    return colour;
}

// Gives the colour index of the logo pixel at x in a row of four planes of plane_bytes each.
uint8_t pixel_index(const uint8_t* row, uint32_t plane_bytes, uint32_t x) {
    uint8_t index = 0;
    // The leftmost pixel is the highest bit: x = 10 is mask 0x20 in byte 1 of each plane.
    const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
    for (uint32_t plane = 0; plane < 4; ++plane) {
        // Plane 0 gives bit 0 of the index, so a pixel set in planes 1 and 3 only is 2 + 8 = 10.
        if (row[plane * plane_bytes + x / 8] & bit) index |= static_cast<uint8_t>(1 << plane);
    }
    return index;
}

}  // namespace

std::array<LogoColour, kLogoColourCount> picture_colours(const uint8_t* six_bit_entries) {
    const LogoPalette presets = logo_palette();
    std::array<LogoColour, kLogoColourCount> colours{};
    std::vector<LogoColour> used;
    // Reserved before the loop, so that an early entry with a preset's 6-bit value cannot take the
    // exact bytes that belong to a later index.
    for (const size_t entry : {0, 7, 9, 15}) used.push_back(presets.colours[entry]);
    for (size_t entry = 0; entry < kLogoColourCount; ++entry) {
        const uint8_t* six_bit = six_bit_entries + 3 * entry;
        const LogoColour& preset = presets.colours[entry];
        if (presets.taken[entry] && six_bit[0] == preset[0] >> 2 && six_bit[1] == preset[1] >> 2 &&
            six_bit[2] == preset[2] >> 2) {
            colours[entry] = preset;
            continue;
        }
        // The usual widening (the top bits repeated below) first, then every other choice of low bits.
        const unsigned usual = (six_bit[0] >> 4) | (six_bit[1] >> 4) << 2 | (six_bit[2] >> 4) << 4;
        LogoColour colour = with_low_bits(six_bit, usual);
        // At most 19 colours are in use here (4 presets and 15 earlier entries), so one of the 64
        // variants is always free.
        for (unsigned variant = 0; variant < 64 && std::find(used.begin(), used.end(), colour) != used.end(); ++variant) {
            colour = with_low_bits(six_bit, variant);
        }
        colours[entry] = colour;
        used.push_back(colour);
    }
    return colours;
}

LogoPicture logo_picture(const std::vector<uint8_t>& logo) {
    LogoPicture picture;
    if (logo.size() < kLogoHeaderBytes + kPaletteBlockBytes || std::memcmp(logo.data(), "TVBM", 4) != 0) {
        picture.refusal = "not a LogoBitmap (no \"TVBM\" at its start)";
        return picture;
    }
    const uint16_t width = load_le16(logo.data() + 4);
    const uint16_t height = load_le16(logo.data() + 6);
    const uint32_t row_bytes = logo_row_bytes(width);
    const size_t pixel_bytes = size_t{height} * row_bytes;
    const size_t expected = kLogoHeaderBytes + pixel_bytes + kPaletteBlockBytes;
    // Must match exactly: 10 x 2 pixels take 8 + 2 x 8 + 52 = 76 bytes. The reads below rely on
    // this to stay inside the logo.
    if (logo.size() != expected) {
        picture.refusal = "a LogoBitmap of " + std::to_string(width) + " x " + std::to_string(height) + " pixels takes " +
                          std::to_string(expected) + " bytes, not " + std::to_string(logo.size());
        return picture;
    }
    const uint8_t* block = logo.data() + kLogoHeaderBytes + pixel_bytes;
    if (std::memcmp(block, "RGB ", 4) != 0) {
        picture.refusal = "no \"RGB \" before the colour table of the LogoBitmap";
        return picture;
    }
    const uint8_t* six_bit = block + 4;
    if (std::any_of(six_bit, six_bit + 3 * kLogoColourCount, [](uint8_t v) { return v > kLargestSixBitValue; })) {
        picture.refusal = "a colour of the LogoBitmap is over 63";
        return picture;
    }

    std::vector<uint8_t>& bmp = picture.bmp;
    // The zeros matter: header fields not set below, such as the compression (0, uncompressed),
    // keep them, and the pixels are ORed in.
    bmp.assign(kBmpPixelOffset + pixel_bytes, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    store_le32(bmp.data() + 2, static_cast<uint32_t>(bmp.size()));
    store_le32(bmp.data() + 10, kBmpPixelOffset);
    uint8_t* info = bmp.data() + kBmpFileHeaderBytes;
    store_le32(info, kBmpInfoHeaderBytes);
    store_le32(info + 4, width);
    store_le32(info + 8, height);  // positive: the bottom row first
    store_le16(info + 12, 1);
    store_le16(info + 14, 4);
    store_le32(info + 20, static_cast<uint32_t>(pixel_bytes));
    store_le32(info + 24, kPixelsPerMetre);
    store_le32(info + 28, kPixelsPerMetre);
    store_le32(info + 32, kLogoColourCount);
    const auto colours = picture_colours(six_bit);
    for (size_t entry = 0; entry < kLogoColourCount; ++entry) {
        std::memcpy(bmp.data() + kBmpFileHeaderBytes + kBmpInfoHeaderBytes + 4 * entry, colours[entry].data(), 4);
    }
    // A 4-bit BMP row of W pixels takes 4 x ceil(W / 8) bytes as well, padding included.
    const uint32_t plane_bytes = row_bytes / 4;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* planes = logo.data() + kLogoHeaderBytes + size_t{y} * row_bytes;
        // Logo rows run from the top and bitmap rows from the bottom: with height 3, row 0 goes to
        // place 2.
        uint8_t* out = bmp.data() + kBmpPixelOffset + size_t{height - 1 - y} * row_bytes;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t index = pixel_index(planes, plane_bytes, x);
            // The even pixel takes the high half: index 10 at x = 4 puts A0 into byte 2.
            out[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
        }
    }
    return picture;
}

}  // namespace kesto
