// Conversion of a 16-colour Windows bitmap into the firmware's logo format: "TVBM",
// width and height, four bit planes per row (top row first), then "RGB " and a
// 16-entry colour table with 6-bit values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/conversion_result.h"

namespace kesto {

inline constexpr size_t kLogoColourCount = 16;
// Widest pixel row, in bytes, that a logo can hold (5,152 pixels at 4 bits).
inline constexpr uint32_t kLogoMaxRowBytes = 2576;

// One colour as the bitmap stores it: blue, green, red, reserved.
using LogoColour = std::array<uint8_t, 4>;

// The logo's colour table while a picture is converted; an entry is free until a
// colour is placed in it.
struct LogoPalette {
    std::array<LogoColour, kLogoColourCount> colours{};
    std::array<bool, kLogoColourCount> taken{};
    std::vector<LogoColour> unplaced;  // the distinct colours that found the table full: drawn as index 0
};

// Gives the table a conversion starts from: black 0, grey 7, blue 9, white 15, the
// others free (FF FF FF FF).
LogoPalette logo_palette();

// Gives the logo colour index for a bitmap colour, placing it in the first free entry
// when the table does not hold it yet, and 0 when the table is full (the colour is then
// noted among the unplaced ones).
uint8_t logo_colour_index(LogoPalette& palette, const LogoColour& colour);

// Gives the bytes per pixel row of a 4-bit picture of the given width: 4 x ceil(width / 8).
uint32_t logo_row_bytes(uint32_t width);

// Converts the bitmap at source_path into a logo file at target_path. Refuses bitmaps
// that are not uncompressed, bottom-up, 4-bit, with a 40-byte information header, pixel
// data between offsets 54 and 255, rows of at most 2,576 bytes, and all their rows in the
// file; a refused conversion leaves the target as it was. A conversion that drew colours as
// index 0 for want of room in the table says how many in its notice.
ConversionResult convert_logo_bitmap(const std::string& source_path, const std::string& target_path);
// The same from a source and into a target given as files (a work file is given opened).
ConversionResult convert_logo_bitmap(const ConversionFile& source, const ConversionFile& target);

}  // namespace kesto
