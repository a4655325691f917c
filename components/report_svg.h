// The picture of an image for /map and /extractall: a self-contained SVG drawing, to scale, of the
// whole file (compressed area, boot block, check bytes, boot-block micro code units and VGA room)
// and of the compressed area (every module coloured by its kind, the free room hatched, damage in
// red), with a legend and a table of the modules. It draws the same report as /check and /json.
//
// Every drawn part carries data-part and its offsets as decimal data attributes (data-offset,
// data-size, data-end), and a <title> that tells them in full.
#pragma once

#include <string>
#include <string_view>

#include "components/image_report.h"

namespace kesto {

// Gives the SVG document of the report.
std::string image_report_svg(const ImageReport& report);

// Gives the colour ("#rrggbb") in which modules of a kind word are drawn: the same in every picture.
std::string kind_colour(std::string_view kind);

// Gives text from the image or the command line as SVG character data and attribute text: valid
// UTF-8 kept, every other byte taken as the Latin-1 character of its value, control characters
// dropped, and the five XML specials escaped.
std::string svg_text(std::string_view bytes);

}  // namespace kesto
