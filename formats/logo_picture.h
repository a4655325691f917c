// Logos back into pictures: a LogoBitmap (the firmware's four-plane logo format) written as an
// ordinary uncompressed 16-colour BMP that any image viewer opens, with 8-bit colours chosen so
// that converting the BMP again with the logo option gives the same LogoBitmap.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/logo_bitmap.h"

namespace kesto {

// Gives the BMP colours of a logo's 16 6-bit entries (blue, green, red). Each keeps its 6-bit
// value in its top bits; an entry that holds a preset colour of the conversion (black 0, grey 7,
// blue 9, white 15) in its place gets the preset's exact bytes, and every other entry gets low bits
// that set it apart from the presets and from the entries before it, so that each entry maps back
// to its own index.
std::array<LogoColour, kLogoColourCount> picture_colours(const uint8_t* six_bit_entries);

// The BMP of a logo, or why the bytes are no LogoBitmap.
struct LogoPicture {
    std::vector<uint8_t> bmp;
    std::string refusal;  // empty when bmp holds the picture
};

LogoPicture logo_picture(const std::vector<uint8_t>& logo);

}  // namespace kesto
