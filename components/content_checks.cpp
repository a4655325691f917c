#include "components/content_checks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "codec/little_endian.h"
#include "formats/logo_picture.h"
#include "formats/option_rom.h"
#include "components/slot_ranges.h"
#include "platform/files.h"

namespace kesto {

namespace {

// The PCI data structure: its signature, and the base class as the last of the three class bytes.
constexpr char kPciSignature[] = "PCIR";
constexpr size_t kBaseClassOffset = 0x0F;

// The logo kinds whose modules hold a LogoBitmap once converted: LOGO, LOGO1 and LOGO2 to LOGO7.
bool is_logo_bitmap_segment(uint16_t segment) { return segment == 0x4000 || segment == 0x4011 || (segment >= 0x4020 && segment <= 0x4025); }

bool starts_with(const std::vector<uint8_t>& head, std::initializer_list<uint8_t> magic, size_t at = 0) {
    return head.size() >= at + magic.size() && std::equal(magic.begin(), magic.end(), head.begin() + static_cast<std::ptrdiff_t>(at));
}

// An icon's directory: reserved 0, type 1, at least one entry whose reserved byte is 0 and whose
// image lies behind the directory. Four bytes alone would take too many files for icons.
bool is_icon(const std::vector<uint8_t>& head) {
    if (!starts_with(head, {0x00, 0x00, 0x01, 0x00}) || head.size() < 22) return false;
    const uint16_t count = load_le16(head.data() + 4);
    const uint32_t first_image = load_le32(head.data() + 18);
    return count != 0 && head[9] == 0 && first_image >= 6u + 16u * count;
}

constexpr char kVgaColours[] =
    "xc:#000000 xc:#000080 xc:#008000 xc:#008080 xc:#800000 xc:#800080 xc:#808000 xc:#C0C0C0 "
    "xc:#808080 xc:#0000FF xc:#00FF00 xc:#00FFFF xc:#FF0000 xc:#FF00FF xc:#FFFF00 xc:#FFFFFF";

// Gives the file name as one word of a shell command: as it is when it holds only plain
// characters, else in single quotes.
std::string shell_word(const std::string& name) {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '/';
    });
    if (plain && name.front() != '-') return name;
    if (name.empty()) return "''";
    std::string quoted = "'";
    for (const char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    // A name that starts with '-' would be read as an option: it is given as a path.
    if (name.front() == '-') quoted.insert(1, "./");
    return quoted + "'";
}

}  // namespace

std::optional<std::string_view> picture_format(const std::vector<uint8_t>& head) {
    if (starts_with(head, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "PNG";
    if (starts_with(head, {0xFF, 0xD8, 0xFF})) return "JPEG";
    if (starts_with(head, {'G', 'I', 'F', '8', '7', 'a'}) || starts_with(head, {'G', 'I', 'F', '8', '9', 'a'})) return "GIF";
    if (starts_with(head, {'I', 'I', 0x2A, 0x00}) || starts_with(head, {'M', 'M', 0x00, 0x2A})) return "TIFF";
    if (starts_with(head, {'R', 'I', 'F', 'F'}) && starts_with(head, {'W', 'E', 'B', 'P'}, 8)) return "WebP";
    if (is_icon(head)) return "ICO";
    return std::nullopt;
}

std::string picture_refusal(const std::string& file, std::string_view format) {
    // Mapped onto the 16 VGA colours, which hold the logo's four preset ones, any picture becomes a
    // 4-bit BMP whose colours all fit, also one of two colours or with transparency.
    const size_t dot = file.rfind('.');
    const size_t slash = file.rfind('/');
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = has_extension ? file.substr(0, dot) : file;
    return file + " is a " + std::string(format) +
           " picture; a logo is made from a 16-colour BMP file. With ImageMagick (Debian package imagemagick):\n"
           "convert " + shell_word(file) + " -background white -alpha remove -alpha off \\( " + kVgaColours +
           " +append -write mpr:vga16 +delete \\) -remap mpr:vga16 BMP3:" + shell_word(stem + "-logo.bmp");
}

std::optional<uint8_t> pci_base_class_of(const std::vector<uint8_t>& rom) {
    if (!has_rom_signature(rom) || rom.size() < kPciDataPointer + 2) return std::nullopt;
    const size_t at = load_le16(rom.data() + kPciDataPointer);
    if (at > rom.size() || rom.size() - at <= kBaseClassOffset) return std::nullopt;
    if (std::memcmp(rom.data() + at, kPciSignature, 4) != 0) return std::nullopt;
    return rom[at + kBaseClassOffset];
}

std::optional<uint8_t> read_pci_base_class(std::FILE* rom) {
    uint8_t head[kPciDataPointer + 2];
    if (read_at(rom, 0, head, sizeof head) != sizeof head || head[0] != 0x55 || head[1] != 0xAA) return std::nullopt;
    uint8_t structure[kBaseClassOffset + 1];
    if (read_at(rom, load_le16(head + kPciDataPointer), structure, sizeof structure) != sizeof structure) return std::nullopt;
    if (std::memcmp(structure, kPciSignature, 4) != 0) return std::nullopt;
    return structure[kBaseClassOffset];
}

std::string pci_class_text(uint8_t base_class) {
    static constexpr std::array<const char*, 0x14> kNames{
        "unclassified device", "mass storage controller", "network controller", "display controller",
        "multimedia controller", "memory controller", "bridge", "communication controller",
        "system peripheral", "input device controller", "docking station", "processor",
        "serial bus controller", "wireless controller", "intelligent controller", "satellite communication controller",
        "encryption controller", "signal processing controller", "processing accelerator", "non-essential instrumentation"};
    char code[8];
    std::snprintf(code, sizeof code, "%02Xh", base_class);
    const std::string name = base_class < kNames.size() ? kNames[base_class] : "device of an unlisted class";
    return name + " (PCI class " + code + ")";
}

std::vector<std::string> content_notes(uint16_t load_segment, const std::vector<uint8_t>& data) {
    std::vector<std::string> notes;
    if (is_logo_bitmap_segment(load_segment)) {
        const LogoPicture picture = logo_picture(data);
        if (!picture.refusal.empty()) notes.push_back("data not in the logo format: " + picture.refusal);
    }
    const SlotRange* range = slot_range_of_segment(load_segment);
    if (range && range == slot_range_of_type(component::vga)) {
        const auto base_class = pci_base_class_of(data);
        if (base_class && *base_class != kDisplayClass) {
            notes.push_back("a " + pci_class_text(*base_class) + " ROM, not a display ROM");
        }
    }
    return notes;
}

}  // namespace kesto
