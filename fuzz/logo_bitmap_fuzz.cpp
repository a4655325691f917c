// Feeds arbitrary files to the logo conversion. A refusal must be one line and leave no
// target; an accepted file must give 8 + H x S + 52 bytes whose planes and colour table
// show every pixel in its bitmap colour (cut to 6 bits) unless the table ran full.
#include <array>
#include <cstring>
#include <set>

#include "codec/little_endian.h"
#include "formats/logo_bitmap.h"
#include "fuzz/conversion_fuzz_files.h"

namespace {

using kesto::fuzz::require;

// Gives bitmap colour entry n as the conversion reads it: bytes past the file read as 0.
kesto::LogoColour bitmap_colour(const uint8_t* data, size_t size, unsigned n) {
    kesto::LogoColour colour{};
    for (size_t part = 0; part < 4; ++part) {
        size_t at = 54 + 4 * n + part;
        colour[part] = at < size ? data[at] : 0;
    }
    return colour;
}

// Gives the colour index that the logo's planes hold for pixel (x, y), y from the top.
unsigned logo_index(const std::vector<uint8_t>& logo, uint32_t row_bytes, uint32_t x, uint32_t y) {
    unsigned index = 0;
    for (uint32_t plane = 0; plane < 4; ++plane) {
        uint8_t byte = logo[8 + size_t{y} * row_bytes + plane * (row_bytes / 4) + x / 8];
        index |= ((byte >> (7 - x % 8)) & 1u) << plane;
    }
    return index;
}

bool is_preset(const kesto::LogoColour& colour) {
    kesto::LogoPalette presets = kesto::logo_palette();
    for (size_t entry = 0; entry < kesto::kLogoColourCount; ++entry) {
        if (presets.taken[entry] && presets.colours[entry] == colour) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kesto::fuzz::ConversionFiles files("logo");
    files.prepare(data, size);
    kesto::ConversionResult result = kesto::convert_logo_bitmap(files.source, files.target);
    if (!result.ok) {
        require(!result.problem.empty() && result.problem.find('\n') == std::string::npos, "a refusal is one line");
        require(!files.target_exists(), "a refusal leaves no target");
        return 0;
    }
    require(size >= 54, "an accepted bitmap holds its headers");
    const uint16_t width = kesto::load_le16(data + 18);
    const uint16_t height = kesto::load_le16(data + 22);
    const uint32_t row_bytes = kesto::logo_row_bytes(width);
    const uint32_t pixel_offset = data[10];
    require(row_bytes <= kesto::kLogoMaxRowBytes, "rows fit the row buffer");
    require(pixel_offset + size_t{height} * row_bytes <= size, "an accepted bitmap holds its rows");

    std::vector<uint8_t> logo = files.read_target();
    require(logo.size() == 8 + size_t{height} * row_bytes + 52, "the logo is 8 + H x S + 52 bytes");
    require(std::memcmp(logo.data(), "TVBM", 4) == 0, "the logo starts with TVBM");
    require(kesto::load_le16(&logo[4]) == width && kesto::load_le16(&logo[6]) == height, "the header holds W and H");
    const size_t palette_at = 8 + size_t{height} * row_bytes;
    require(std::memcmp(&logo[palette_at], "RGB ", 4) == 0, "the colour table starts with RGB ");
    for (size_t i = palette_at + 4; i < logo.size(); ++i) require(logo[i] <= 63, "colour values have 6 bits");

    std::set<kesto::LogoColour> new_colours;
    bool sent_to_entry_0 = false;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + pixel_offset + size_t{height - 1 - y} * row_bytes;
        for (uint32_t x = 0; x < row_bytes * 2; ++x) {
            unsigned index = logo_index(logo, row_bytes, x, y);
            if (x >= width) {
                require(index == 0, "bits past the last pixel are 0");
                continue;
            }
            unsigned pixel = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
            kesto::LogoColour colour = bitmap_colour(data, size, pixel);
            if (!is_preset(colour)) new_colours.insert(colour);
            const uint8_t* shown = &logo[palette_at + 4 + 3 * index];
            bool faithful = shown[0] == colour[0] >> 2 && shown[1] == colour[1] >> 2 && shown[2] == colour[2] >> 2;
            require(faithful || index == 0, "a pixel shows its own colour or entry 0");
            sent_to_entry_0 |= !faithful;
        }
    }
    // Only a full table sends a colour to entry 0 that is not its own.
    require(!sent_to_entry_0 || new_colours.size() > 12, "each pixel shows its colour while the table has room");
    return 0;
}
