// Inputs and modules judged by what they hold rather than by the option that names them: pictures
// in formats that no logo is made from, option ROMs whose PCI class is not the one their kind
// expects, and logo modules whose data is no LogoBitmap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesto {

// Gives the picture format that the file's first bytes show ("PNG", "JPEG", "GIF", "TIFF", "WebP",
// "ICO"), or nothing. A BMP file is none of these.
std::optional<std::string_view> picture_format(const std::vector<uint8_t>& head);

// Gives the message that refuses a picture in another format as a logo, with the one command
// that makes a 16-colour BMP of it.
std::string picture_refusal(const std::string& file, std::string_view format);

// The PCI base class of a display controller.
inline constexpr uint8_t kDisplayClass = 0x03;

// Gives the base class code of the option ROM's PCI data structure ("PCIR" where the word at 0x18
// points), or nothing when the ROM has none.
std::optional<uint8_t> pci_base_class_of(const std::vector<uint8_t>& rom);
// The same, read from the ROM file, whose structure may lie beyond what was sampled.
std::optional<uint8_t> read_pci_base_class(std::FILE* rom);

// Gives what a PCI base class is: "network controller", "display controller", ...
std::string pci_class_text(uint8_t base_class);

// Gives the notes on a module's unpacked data that make it no fault: a logo module whose data is
// no LogoBitmap, a VGA module whose PCI class is not display.
std::vector<std::string> content_notes(uint16_t load_segment, const std::vector<uint8_t>& data);

}  // namespace kesto
