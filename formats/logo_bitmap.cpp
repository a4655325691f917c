#include "formats/logo_bitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "codec/little_endian.h"
#include "formats/conversion_files.h"

namespace kesto {

namespace {

constexpr uint32_t kInfoHeaderBytes = 40;
// The bitmap's colour table follows its 14-byte file header and 40-byte information header.
constexpr uint32_t kBitmapPaletteOffset = 14 + kInfoHeaderBytes;
constexpr uint32_t kBitmapHeadBytes = kBitmapPaletteOffset + 4 * kLogoColourCount;
// Only the low byte of the pixel data offset is taken, so the data must start below 256.
constexpr uint32_t kMaxPixelOffset = 255;
constexpr uint32_t kMaxLogoWidth = 2 * kLogoMaxRowBytes;
constexpr uint32_t kMaxLogoHeight = 0xFFFF;
constexpr uint32_t kLogoHeaderBytes = 8;
constexpr uint32_t kLogoPaletteBlockBytes = 4 + 3 * kLogoColourCount;

using BitmapColours = std::array<LogoColour, kLogoColourCount>;

// What the conversion takes from a bitmap that passed the checks.
struct BitmapLayout {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t row_bytes = 0;
    uint32_t pixel_offset = 0;
    BitmapColours colours{};
};

// Gives the refusal of a bitmap that the conversion cannot read as described.
ConversionResult unsupported(const std::string& source_path, const std::string& why) {
    return refused(printable_path(source_path) + ": " + why);
}

// Gives the refusal for a source whose reading failed or ended early.
ConversionResult read_failure(const std::string& source_path, std::FILE* source) {
    if (std::feof(source)) return unsupported(source_path, "the file ended while it was being read");
    return source_read_failure(source_path);
}

// Gives the layout of a bitmap whose first bytes are head and whose length is file_length,
// or a refusal when it is not an uncompressed bottom-up 4-bit bitmap that fits a logo.
ConversionResult check_bitmap(const std::string& source_path, const uint8_t* head,
                              uint64_t file_length, BitmapLayout& layout) {
    if (head[0] != 'B' || head[1] != 'M') return unsupported(source_path, "not a bitmap (no \"BM\" at its start)");
    uint32_t info_bytes = load_le32(head + 14);
    if (info_bytes != kInfoHeaderBytes) {
        return unsupported(source_path, "information header of " + std::to_string(info_bytes) +
                                            " bytes; only bitmaps with a 40-byte header can be converted");
    }
    uint16_t bit_count = load_le16(head + 28);
    if (bit_count != 4) {
        return unsupported(source_path, std::to_string(bit_count) +
                                            " bits per pixel; only 16-colour (4-bit) bitmaps can be converted");
    }
    uint32_t compression = load_le32(head + 30);
    if (compression != 0) {
        return unsupported(source_path, "compressed (method " + std::to_string(compression) +
                                            "); only uncompressed bitmaps can be converted");
    }
    auto width = static_cast<int32_t>(load_le32(head + 18));
    if (width < 0 || static_cast<uint32_t>(width) > kMaxLogoWidth) {
        return unsupported(source_path, std::to_string(width) + " pixels wide; a logo row holds 0 to " +
                                            std::to_string(kMaxLogoWidth) + " pixels");
    }
    auto height = static_cast<int32_t>(load_le32(head + 22));
    if (height < 0) return unsupported(source_path, "stored top-down; only bottom-up bitmaps can be converted");
    if (static_cast<uint32_t>(height) > kMaxLogoHeight) {
        return unsupported(source_path, std::to_string(height) + " rows high; a logo holds at most " +
                                            std::to_string(kMaxLogoHeight) + " rows");
    }
    uint32_t pixel_offset = load_le32(head + 10);
    if (pixel_offset < kBitmapPaletteOffset || pixel_offset > kMaxPixelOffset) {
        return unsupported(source_path, "pixel data at offset " + std::to_string(pixel_offset) +
                                            "; it must start between offsets 54 and 255");
    }
    layout.width = static_cast<uint16_t>(width);
    layout.height = static_cast<uint16_t>(height);
    layout.row_bytes = logo_row_bytes(layout.width);
    layout.pixel_offset = pixel_offset;
    uint64_t needed = pixel_offset + uint64_t{layout.height} * layout.row_bytes;
    if (file_length < needed) {
        return unsupported(source_path, "shorter than its pixel rows (" + std::to_string(needed) +
                                            " bytes needed, " + std::to_string(file_length) + " present)");
    }
    for (size_t entry = 0; entry < kLogoColourCount; ++entry) {
        std::memcpy(layout.colours[entry].data(), head + kBitmapPaletteOffset + 4 * entry, 4);
    }
    return {};
}

// Converts one bitmap row of 4-bit pixels into the four plane rows at planes (row_bytes long):
// plane k holds bit k of each pixel's logo colour index, the leftmost pixel in the top bit.
void convert_row(const uint8_t* row, const BitmapLayout& layout, LogoPalette& palette, uint8_t* planes) {
    const uint32_t plane_bytes = layout.row_bytes / 4;
    std::fill(planes, planes + layout.row_bytes, 0);
    for (uint32_t x = 0; x < layout.width; ++x) {
        uint8_t pixel = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
        uint8_t index = logo_colour_index(palette, layout.colours[pixel]);
        auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
        for (uint32_t plane = 0; plane < 4; ++plane) {
            if ((index >> plane) & 1) planes[plane * plane_bytes + x / 8] |= bit;
        }
    }
}

// Writes "RGB " and the 16 colours as blue, green, red bytes cut to 6 bits, at out.
void write_palette_block(const LogoPalette& palette, uint8_t* out) {
    std::memcpy(out, "RGB ", 4);
    out += 4;
    for (const LogoColour& colour : palette.colours) {
        for (size_t part = 0; part < 3; ++part) *out++ = static_cast<uint8_t>(colour[part] >> 2);
    }
}

}  // namespace

LogoPalette logo_palette() {
    LogoPalette palette;
    palette.colours.fill(LogoColour{0xFF, 0xFF, 0xFF, 0xFF});
    palette.colours[0] = {0x00, 0x00, 0x00, 0x00};
    palette.colours[7] = {0x80, 0x80, 0x80, 0x00};
    palette.colours[9] = {0xFF, 0x00, 0x00, 0x00};
    palette.colours[15] = {0xFF, 0xFF, 0xFF, 0x00};
    for (size_t entry : {0, 7, 9, 15}) palette.taken[entry] = true;
    return palette;
}

uint8_t logo_colour_index(LogoPalette& palette, const LogoColour& colour) {
    for (size_t entry = 0; entry < kLogoColourCount; ++entry) {
        if (palette.taken[entry] && palette.colours[entry] == colour) return static_cast<uint8_t>(entry);
    }
    // A free entry is marked by its content FF FF FF FF, which a bitmap colour may equal too;
    // the taken flag keeps such a colour from sharing its entry with the next new colour.
    for (size_t entry = 0; entry < kLogoColourCount; ++entry) {
        if (!palette.taken[entry]) {
            palette.colours[entry] = colour;
            palette.taken[entry] = true;
            return static_cast<uint8_t>(entry);
        }
    }
    if (std::find(palette.unplaced.begin(), palette.unplaced.end(), colour) == palette.unplaced.end()) {
        palette.unplaced.push_back(colour);
    }
    return 0;
}

uint32_t logo_row_bytes(uint32_t width) {
    return ((width + 7) / 8) * 4;
}

ConversionResult convert_logo_bitmap(const std::string& source_path, const std::string& target_path) {
    return convert_logo_bitmap(ConversionFile{source_path}, ConversionFile{target_path});
}

ConversionResult convert_logo_bitmap(const ConversionFile& source_file, const ConversionFile& target) {
    FileHandle opened;
    std::FILE* source = nullptr;
    if (ConversionResult refusal = open_source(source_file, opened, source); !refusal.ok) return refusal;
    const std::string& source_path = source_file.name;

    const std::optional<int64_t> length = kesto::file_length(source);
    if (!length) return source_read_failure(source_path);
    const auto file_length = static_cast<uint64_t>(*length);
    if (file_length < kBitmapPaletteOffset) {
        return unsupported(source_path, "too short for a bitmap (" + std::to_string(file_length) + " bytes)");
    }
    // A bitmap that lists fewer than 16 colours may end before the 64 bytes of colour table
    // are through; the entries past its end read as black, and no valid pixel refers to them.
    std::array<uint8_t, kBitmapHeadBytes> head{};
    const auto head_bytes = static_cast<size_t>(std::min<uint64_t>(file_length, kBitmapHeadBytes));
    if (read_at(source, 0, head.data(), head_bytes) != head_bytes) {
        return read_failure(source_path, source);
    }
    BitmapLayout layout;
    if (ConversionResult checked = check_bitmap(source_path, head.data(), file_length, layout); !checked.ok) {
        return checked;
    }

    const uint32_t row_bytes = layout.row_bytes;
    const size_t pixel_bytes = size_t{layout.height} * row_bytes;
    std::vector<uint8_t> logo(kLogoHeaderBytes + pixel_bytes + kLogoPaletteBlockBytes);
    std::memcpy(logo.data(), "TVBM", 4);
    store_le16(logo.data() + 4, layout.width);
    store_le16(logo.data() + 6, layout.height);

    // The bitmap keeps its bottom row first; the logo keeps its top row first.
    LogoPalette palette = logo_palette();
    std::vector<uint8_t> row(row_bytes);
    for (uint32_t taken_rows = 0; taken_rows < layout.height; ++taken_rows) {
        const int64_t row_offset = layout.pixel_offset + int64_t{taken_rows} * row_bytes;
        if (row_bytes != 0 && read_at(source, row_offset, row.data(), row_bytes) != row_bytes) {
            return read_failure(source_path, source);
        }
        uint32_t output_row = layout.height - 1 - taken_rows;
        convert_row(row.data(), layout, palette, logo.data() + kLogoHeaderBytes + size_t{output_row} * row_bytes);
    }
    write_palette_block(palette, logo.data() + kLogoHeaderBytes + pixel_bytes);
    ConversionResult written = write_target(target, logo);
    if (written.ok && !palette.unplaced.empty()) {
        const size_t lost = palette.unplaced.size();
        written.notice = "WARNING : " + printable_path(source_path) + ": " + std::to_string(lost) +
                         (lost == 1 ? " colour has" : " colours have") +
                         " no room in the logo palette and " + (lost == 1 ? "is" : "are") + " drawn as index 0.";
    }
    return written;
}

}  // namespace kesto
