#include "components/report_svg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "components/image_check.h"

namespace kesto {

namespace {

constexpr double kWidth = 1200;
constexpr double kLeft = 40;
constexpr double kBandWidth = kWidth - 2 * kLeft;
// A part narrower than this is drawn this wide, so that a small module or the two check bytes
// stay visible; the footer says so.
constexpr double kMinimumWidth = 3;
constexpr double kFileBandHeight = 30;
constexpr double kAreaBandHeight = 64;
constexpr double kLabelRow = 16;
constexpr double kTableRow = 16;
// Widths of a character, in pixels, at the sizes used: wide enough that a label said to fit does.
constexpr double kSansCharWidth = 6.8;   // 11 px sans
constexpr double kMonoCharWidth = 7.3;   // 12 px mono
constexpr uint32_t kUnitSize = 2048;     // one micro code unit
constexpr uint32_t kBootVgaRecord = 16;  // the record that opens the boot-block VGA room

constexpr char kDamageColour[] = "#d62728";
constexpr char kSoundColour[] = "#2ca02c";
constexpr char kAreaColour[] = "#e3ecf7";
constexpr char kBootBlockColour[] = "#cbbfe0";
constexpr char kVgaRoomColour[] = "#f5d7a8";
constexpr char kUnitColour[] = "#a0783c";

// The hue, saturation and lightness of a family of kind words.
struct KindFamily {
    const char* family;
    int hue, saturation, lightness;
};

constexpr KindFamily kFamilies[] = {
    {"system-bios", 212, 55, 70}, {"cpu", 30, 75, 65},    {"logo", 48, 80, 62},   {"epa", 75, 45, 60},
    {"acpi", 150, 40, 62},        {"vsa", 265, 40, 72},   {"hpm", 180, 35, 60},   {"hpc", 195, 45, 66},
    {"vrs", 330, 35, 78},         {"fnt", 290, 30, 72},   {"ygroup", 100, 30, 65}, {"xgroup", 110, 35, 52},
    {"mib", 20, 40, 74},          {"oem", 125, 40, 70},   {"flash", 345, 20, 68}, {"vga", 232, 45, 75},
    {"pci", 174, 42, 58},         {"isa", 25, 25, 62},    {"other", 0, 0, 80},
};

std::string hsl_colour(int hue, int saturation, int lightness) {
    const double s = saturation / 100.0, l = lightness / 100.0;
    const double c = (1 - std::fabs(2 * l - 1)) * s;
    const double h = hue / 60.0;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (h < 1) { r = c; g = x; }
    else if (h < 2) { r = x; g = c; }
    else if (h < 3) { g = c; b = x; }
    else if (h < 4) { g = x; b = c; }
    else if (h < 5) { r = x; b = c; }
    else { r = c; b = x; }
    const double m = l - c / 2;
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround((r + m) * 255)),
                  static_cast<int>(std::lround((g + m) * 255)), static_cast<int>(std::lround((b + m) * 255)));
    return text;
}

std::string hex_offset(int64_t offset) {
    char text[24];
    std::snprintf(text, sizeof text, "%08llXh", static_cast<unsigned long long>(offset));
    return text;
}

// Gives a size as people read it: "448 KB", "1.5 KB", "16 MB", "100 bytes".
std::string size_text(int64_t bytes) {
    char text[32];
    const int64_t magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude < 1024) {
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    } else if (magnitude >= (int64_t{1} << 20) && magnitude % (int64_t{1} << 20) == 0) {
        std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>(bytes >> 20));
    } else if (magnitude % 1024 == 0) {
        std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>(bytes / 1024));
    } else {
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    }
    return text;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string shown = text;
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.') shown.pop_back();
    return shown;
}

// Maps file offsets from..to onto a band of the picture.
struct Scale {
    int64_t from = 0, to = 1;
    double x0 = kLeft, width = kBandWidth;

    double bytes_per_pixel() const { return static_cast<double>(to - from) / width; }
    double x(int64_t offset) const {
        const int64_t clamped = std::clamp(offset, from, to);
        return x0 + static_cast<double>(clamped - from) / bytes_per_pixel();
    }
    // The left edge and width of the part start..end, at least the minimum width and inside the band.
    std::pair<double, double> span(int64_t start, int64_t end) const {
        double left = x(start);
        const double w = std::max(x(end) - left, kMinimumWidth);
        left = std::min(left, x0 + width - w);
        return {left, w};
    }
};

// The SVG document as it grows.
struct Svg {
    std::string text;

    Svg& operator<<(std::string_view piece) {
        text += piece;
        return *this;
    }
};

// Gives the attributes that tell where a part lies: data-part, data-offset, data-size, data-end.
std::string part_data(const char* part, int64_t offset, int64_t size) {
    return std::string(" data-part=\"") + part + "\" data-offset=\"" + std::to_string(offset) + "\" data-size=\"" +
           std::to_string(size) + "\" data-end=\"" + std::to_string(offset + size) + "\"";
}

// Gives the title lines' common head: "from 0007E000h to 0007F000h, 4096 bytes (4 KB)".
std::string extent_text(int64_t offset, int64_t size) {
    return "from " + hex_offset(offset) + " (" + std::to_string(offset) + ") to " + hex_offset(offset + size) + ", " +
           std::to_string(size) + " bytes" + (size >= 1024 ? " (" + size_text(size) + ")" : std::string());
}

void rect(Svg& svg, double x, double y, double w, double h, const std::string& fill, const std::string& extra = {}) {
    svg << "<rect x=\"" << number(x) << "\" y=\"" << number(y) << "\" width=\"" << number(w) << "\" height=\""
        << number(h) << "\" fill=\"" << fill << "\"" << extra << "/>";
}

void text_at(Svg& svg, double x, double y, const std::string& escaped, const std::string& extra = {}) {
    svg << "<text x=\"" << number(x) << "\" y=\"" << number(y) << "\"" << extra << ">" << escaped << "</text>\n";
}

// Opens a drawn part: a group with its data attributes and its title.
void open_part(Svg& svg, const char* part, int64_t offset, int64_t size, const std::string& title,
               const std::string& extra = {}) {
    svg << "<g" << part_data(part, offset, size) << extra << "><title>" << svg_text(title) << "</title>";
}

// A label below a band, on a row of its own, tied to its part by a line; it stays inside the
// picture whichever end of the band the part lies at.
void leader_label(Svg& svg, double part_x, double band_bottom, double row_y, const std::string& label,
                  const char* colour = "#333") {
    svg << "<line x1=\"" << number(part_x) << "\" y1=\"" << number(band_bottom) << "\" x2=\"" << number(part_x)
        << "\" y2=\"" << number(row_y - 10) << "\" stroke=\"#888\" stroke-width=\"0.8\"/>";
    const bool right_half = part_x > kLeft + kBandWidth / 2;
    text_at(svg, part_x + (right_half ? -3 : 3), row_y, svg_text(label),
            std::string(" class=\"label\" fill=\"") + colour + "\"" + (right_half ? " text-anchor=\"end\"" : ""));
}

// Gives how a module is named in labels: "3 vga 1".
std::string module_caption(const ModuleReport& module) {
    std::string caption = std::to_string(module.index) + " " + module_kind(module);
    if (const auto slot = module_slot(module.load_segment); slot && module.index != 0) {
        caption += ' ';
        caption += *slot;
    }
    return caption;
}

std::string module_title(const ModuleReport& module) {
    std::string title = "module " + module_caption(module) + " (" + module_listing_name(module) + "), stored name \"" +
                        module.stored_name + "\"\n" + extent_text(module.offset, static_cast<int64_t>(module.extent)) +
                        "\nmethod " + module.method + ", packed " + std::to_string(module.packed_size) +
                        " bytes, unpacked " + std::to_string(module.unpacked_size) + " bytes, load address ";
    char address[16];
    std::snprintf(address, sizeof address, "%04X:%04X", module.load_segment, module.load_offset);
    title += address;
    if (module.faults.empty()) return title + "\nsound";
    for (const std::string& fault : module.faults) title += "\nfault: " + fault;
    return title;
}

// The range of the file that the area band shows: the compressed area and every module in it or
// reaching out of it, within the file.
Scale area_scale(const ImageReport& report) {
    Scale scale;
    scale.from = report.area_start;
    scale.to = report.area_end;
    for (const ModuleReport& module : report.modules) {
        scale.from = std::min(scale.from, module.offset);
        scale.to = std::max(scale.to, module.offset + static_cast<int64_t>(module.extent));
    }
    scale.from = std::clamp<int64_t>(scale.from, 0, report.file_size);
    scale.to = std::clamp<int64_t>(scale.to, scale.from + 1, std::max<int64_t>(report.file_size, scale.from + 1));
    return scale;
}

std::string summary_line(const ImageReport& report) {
    const int64_t free = report.space - report.used;
    const std::string room = free >= 0 ? size_text(free) + " free of " + size_text(report.space)
                                       : "overfull by " + size_text(-free) + " of " + size_text(report.space);
    // The verdict is /check's last line; the room goes after its count of modules.
    std::string line = check_summary(report);
    const size_t comma = line.find(", ");
    return comma == std::string::npos ? line : line.substr(0, comma) + ", " + room + line.substr(comma);
}

void write_head(Svg& svg, const ImageReport& report, double height) {
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(kWidth) << "\" height=\"" << number(height)
        << "\" viewBox=\"0 0 " << number(kWidth) << " " << number(height) << "\" font-family=\"DejaVu Sans, Verdana, "
        << "Arial, sans-serif\" data-file-size=\"" << std::to_string(report.file_size) << "\">\n"
        << "<title>" << svg_text(report.image_name + ": " + summary_line(report)) << "</title>\n"
        << "<style>.label{font-size:11px}.mono{font-family:'DejaVu Sans Mono',Menlo,Consolas,monospace;"
           "font-size:12px}.head{font-size:14px;font-weight:bold}</style>\n"
        << "<defs><pattern id=\"free\" patternUnits=\"userSpaceOnUse\" width=\"8\" height=\"8\" "
           "patternTransform=\"rotate(45)\"><rect width=\"8\" height=\"8\" fill=\"#fff\"/><line x1=\"0\" y1=\"0\" "
           "x2=\"0\" y2=\"8\" stroke=\"#999\" stroke-width=\"3\"/></pattern></defs>\n";
    rect(svg, 0, 0, kWidth, height, "#fff");
    svg << "\n";
}

// The title: the image's name, size and layout, the summary, and the faults of the image as a whole.
double write_title(Svg& svg, const ImageReport& report) {
    double y = 30;
    text_at(svg, kLeft, y, svg_text(report.image_name), " font-size=\"20\" font-weight=\"bold\"");
    y += 22;
    char facts[160];
    std::snprintf(facts, sizeof facts, "%lld bytes (%s), %s layout, version bits %02Xh%s",
                  static_cast<long long>(report.file_size), size_text(report.file_size).c_str(), layout_name(report),
                  report.version_bits, report.banked_layout ? ", banked" : "");
    text_at(svg, kLeft, y, svg_text(facts), " font-size=\"13\"");
    y += 20;
    text_at(svg, kLeft, y, svg_text(summary_line(report)),
            std::string(" font-size=\"15\" data-part=\"summary\" fill=\"") +
                (fault_count(report) == 0 ? "#111" : kDamageColour) + "\"");
    for (const std::string& fault : report.faults) {
        y += 17;
        text_at(svg, kLeft, y, svg_text("fault: " + fault), std::string(" font-size=\"12\" fill=\"") + kDamageColour + "\"");
    }
    return y + 34;
}

// A label that hangs below a band: where its line leaves the band, its text and colour.
struct BandLabel {
    double x;
    std::string text;
    std::string colour = "#333";
};

// Puts each label on a row of its own below the band, ordered so that the lines to the lower rows
// pass beside the texts above them; gives the y below the last row.
double write_labels(Svg& svg, std::vector<BandLabel> labels, double band_bottom) {
    const double middle = kLeft + kBandWidth / 2;
    std::stable_sort(labels.begin(), labels.end(), [middle](const BandLabel& a, const BandLabel& b) {
        const bool a_right = a.x > middle, b_right = b.x > middle;
        if (a_right != b_right) return a_right;
        return a_right ? a.x < b.x : a.x > b.x;
    });
    double y = band_bottom;
    for (const BandLabel& label : labels) {
        y += kLabelRow;
        leader_label(svg, label.x, band_bottom, y, label.text, label.colour.c_str());
    }
    return y;
}

// The whole file's band as it is drawn: its scale, its top edge and the labels below it.
struct FileBand {
    Svg& svg;
    Scale scale;
    double top = 0;
    std::vector<BandLabel> labels;
};

// The compressed area, from its start to its end.
void draw_area_part(FileBand& band, const ImageReport& report) {
    if (report.area_end <= report.area_start) return;
    const int64_t size = report.area_end - report.area_start;
    const auto [x, w] = band.scale.span(report.area_start, report.area_end);
    open_part(band.svg, "area", report.area_start, size,
              "compressed area " + extent_text(report.area_start, size) + "\nmodules from " +
                  hex_offset(report.first_module_offset));
    rect(band.svg, x, band.top, w, kFileBandHeight, kAreaColour, " stroke=\"#7a9cc6\"");
    band.svg << "</g>\n";
    band.labels.push_back({x + 1, "compressed area " + hex_offset(report.area_start) + " to " +
                                      hex_offset(report.area_end) + " (" + size_text(size) + ")"});
}

// The boot block, from its signature to the end of the file.
void draw_boot_block_part(FileBand& band, const ImageReport& report) {
    if (!report.boot_block_offset) return;
    const int64_t at = *report.boot_block_offset;
    const auto [x, w] = band.scale.span(at, report.file_size);
    open_part(band.svg, "boot-block", at, report.file_size - at,
              "boot block: its *BBSS* signature at " + hex_offset(at) + ", drawn from there to the end of the file" +
                  (report.banked_layout ? "\nbanked layout" : ""));
    rect(band.svg, x, band.top, w, kFileBandHeight, kBootBlockColour, " stroke=\"#7d6aa6\"");
    band.svg << "</g>\n";
    band.labels.push_back({x + 1, "boot block: *BBSS* at " + hex_offset(at)});
}

// The boot-block VGA room with its marker record, red when the ROM in it is longer than the room.
void draw_boot_vga_part(FileBand& band, const ImageReport& report) {
    if (!report.boot_vga) return;
    const BootVgaReport& vga = *report.boot_vga;
    const int64_t size = int64_t{kBootVgaRecord} + vga.room_size;
    const auto [x, w] = band.scale.span(vga.marker_offset, vga.marker_offset + size);
    const bool too_long = vga.rom_present && vga.rom_length > vga.room_size;
    const std::string holds = vga.rom_present ? "a ROM of " + std::to_string(vga.rom_length) + " bytes" : "empty";
    open_part(band.svg, "boot-vga-room", vga.marker_offset, size,
              "boot-block VGA room: marker record at " + hex_offset(vga.marker_offset) + "\n" +
                  extent_text(vga.marker_offset, size) + "\n" + holds);
    rect(band.svg, x, band.top, w, kFileBandHeight / 2, too_long ? kDamageColour : kVgaRoomColour,
         " stroke=\"#b07a2a\"");
    band.svg << "</g>\n";
    band.labels.push_back({x + 1,
                           "boot-block VGA room " + hex_offset(vga.marker_offset) + " to " +
                               hex_offset(vga.marker_offset + size) + " (" + size_text(size) + "): " + holds,
                           too_long ? kDamageColour : "#333"});
}

// Gives the verdict line of a boot-block micro code unit's title.
const char* unit_verdict(const MicrocodeUnitReport& unit) {
    if (!unit.fields_present) return "\nno update (a field that must not be 0 is 0)";
    return unit.sum_holds ? "\nsound" : "\nfault: its words do not add up to 0";
}

// The boot block's own micro code units, each a block in the lower half of the band, with one label
// for them all.
void draw_boot_units(FileBand& band, const ImageReport& report) {
    std::optional<double> first_unit_x;
    size_t unit_count = 0;
    int64_t units_end = 0;
    for (const MicrocodeUnitReport& unit : report.microcode) {
        if (unit.module_index) continue;
        const bool damaged = unit.fields_present && !unit.sum_holds;
        const auto [x, w] = band.scale.span(unit.offset, unit.offset + kUnitSize);
        char revision[64];
        std::snprintf(revision, sizeof revision, "\nrevision %08Xh, processor signature %08Xh", unit.revision,
                      unit.signature);
        open_part(band.svg, "microcode-unit", unit.offset, kUnitSize,
                  "boot-block micro code unit " + extent_text(unit.offset, kUnitSize) + revision + unit_verdict(unit));
        rect(band.svg, x, band.top + kFileBandHeight / 2, w, kFileBandHeight / 2,
             damaged ? kDamageColour : kUnitColour, " stroke=\"#8a5a1f\" stroke-width=\"0.5\"");
        band.svg << "</g>\n";
        if (!first_unit_x) first_unit_x = x;
        ++unit_count;
        units_end = unit.offset + kUnitSize;
    }
    if (!first_unit_x) return;
    const int64_t first = units_end - static_cast<int64_t>(unit_count) * kUnitSize;
    band.labels.push_back({*first_unit_x + 1, std::to_string(unit_count) + " boot-block micro code unit" +
                                                  (unit_count == 1 ? "" : "s") + " from " + hex_offset(first) +
                                                  " to " + hex_offset(units_end)});
}

// The check bytes, green when they hold and red when not.
void draw_check_bytes(FileBand& band, const ImageReport& report) {
    if (!report.check_bytes) return;
    const CheckBytes& bytes = *report.check_bytes;
    const auto [x, w] = band.scale.span(bytes.offset, bytes.offset + 2);
    char state[96];
    std::snprintf(state, sizeof state, "read %02X %02X, the area needs %02X %02X", bytes.found[0], bytes.found[1],
                  bytes.expected[0], bytes.expected[1]);
    const char* colour = bytes.hold() ? kSoundColour : kDamageColour;
    open_part(band.svg, "check-bytes", bytes.offset, 2, "check bytes " + extent_text(bytes.offset, 2) + "\n" + state);
    rect(band.svg, x, band.top - 3, w, kFileBandHeight + 6, colour);
    band.svg << "</g>\n";
    band.labels.push_back({x + w / 2, "check bytes at " + hex_offset(bytes.offset) + ": " + state, colour});
}

// The whole file as one band, with the parts that lie outside the modules.
double write_file_band(Svg& svg, const ImageReport& report, double y) {
    FileBand band{svg, {}, y + 8, {}};
    band.scale.to = std::max<int64_t>(report.file_size, 1);
    text_at(svg, kLeft, y,
            svg_text("The whole file: " + size_text(report.file_size) + ", 1 px = " +
                     number(band.scale.bytes_per_pixel()) + " bytes"),
            " class=\"head\"");
    svg << "<g data-band=\"file\">\n";
    open_part(svg, "file", 0, report.file_size, "the whole file\n" + extent_text(0, report.file_size));
    rect(svg, kLeft, band.top, kBandWidth, kFileBandHeight, "#f2f2f2", " stroke=\"#777\"");
    svg << "</g>\n";
    draw_area_part(band, report);
    draw_boot_block_part(band, report);
    draw_boot_vga_part(band, report);
    draw_boot_units(band, report);
    draw_check_bytes(band, report);
    svg << "</g>\n";
    return write_labels(svg, band.labels, band.top + kFileBandHeight) + 36;
}

// Draws one module in the area band: its kind's colour, red where it is damaged, and as much of
// its caption and stored name as its width holds.
void write_module_block(Svg& svg, const ModuleReport& module, const Scale& area, double top) {
    const int64_t end = module.offset + static_cast<int64_t>(module.extent);
    const auto [x, w] = area.span(module.offset, end);
    const bool damaged = !module.faults.empty();
    std::string attributes = " data-index=\"" + std::to_string(module.index) + "\" data-kind=\"" +
                             svg_text(module_kind(module)) + "\" data-sound=\"" + (damaged ? "false" : "true") + "\"";
    open_part(svg, "module", module.offset, static_cast<int64_t>(module.extent), module_title(module), attributes);
    rect(svg, x, top, w, kAreaBandHeight, kind_colour(module_kind(module)),
         damaged ? std::string(" stroke=\"") + kDamageColour + "\" stroke-width=\"2\"" : " stroke=\"#444\" stroke-width=\"0.6\"");
    if (damaged) rect(svg, x, top + kAreaBandHeight - 9, w, 9, kDamageColour);
    svg << "\n";
    const size_t fits = w > 6 ? static_cast<size_t>((w - 6) / kSansCharWidth) : 0;
    const std::string caption = module_caption(module);
    const std::string shown = caption.size() <= fits ? caption : std::to_string(module.index);
    if (shown.size() <= fits) text_at(svg, x + 3, top + 15, svg_text(shown), " class=\"label\" font-weight=\"bold\"");
    if (!module.stored_name.empty() && module.stored_name.size() <= fits) {
        text_at(svg, x + 3, top + 30, svg_text(module.stored_name), " class=\"label\"");
    }
    if (damaged && fits >= 7) text_at(svg, x + 3, top + 45, "damaged", std::string(" class=\"label\" fill=\"") + kDamageColour + "\"");
    svg << "</g>\n";
}

// The compressed area as a band of its own: every module, the free room, the area end and how the
// chain ends.
double write_area_band(Svg& svg, const ImageReport& report, const Scale& area, double y) {
    text_at(svg, kLeft, y, svg_text("The compressed area and its modules: " + hex_offset(area.from) + " to " +
                                    hex_offset(area.to) + ", 1 px = " + number(area.bytes_per_pixel()) + " bytes"),
            " class=\"head\"");
    const double top = y + 8, bottom = top + kAreaBandHeight;
    std::vector<BandLabel> labels;
    svg << "<g data-band=\"area\">\n";
    rect(svg, kLeft, top, kBandWidth, kAreaBandHeight, "#fafafa", " stroke=\"#999\"");
    svg << "\n";
    if (report.chain_end == ChainEndKind::end_mark && report.chain_end_offset < report.area_end) {
        const int64_t size = report.area_end - report.chain_end_offset;
        const auto [x, w] = area.span(report.chain_end_offset, report.area_end);
        open_part(svg, "free", report.chain_end_offset, size,
                  "free room behind the chain's end mark " + extent_text(report.chain_end_offset, size) + "\n" +
                      std::to_string(report.space - report.used) + " bytes free of " + std::to_string(report.space) +
                      " as the listing counts them");
        rect(svg, x, top, w, kAreaBandHeight, "url(#free)", " stroke=\"#777\"");
        const std::string label = "free " + size_text(size);
        const double label_width = static_cast<double>(label.size()) * kSansCharWidth;
        if (label_width + 8 < w) {
            rect(svg, x + w / 2 - label_width / 2 - 4, top + kAreaBandHeight / 2 - 11, label_width + 8, 16, "#fff",
                 " opacity=\"0.9\"");
            text_at(svg, x + w / 2, top + kAreaBandHeight / 2 + 1, svg_text(label),
                    " class=\"label\" font-weight=\"bold\" text-anchor=\"middle\"");
        } else {
            labels.push_back({x + w / 2, label});
        }
        svg << "</g>\n";
    }
    for (const ModuleReport& module : report.modules) write_module_block(svg, module, area, top);
    // What reaches past the area end is drawn over in red.
    for (const ModuleReport& module : report.modules) {
        if (module.inside_area) continue;
        const int64_t end = std::min<int64_t>(module.offset + static_cast<int64_t>(module.extent), area.to);
        const int64_t from = std::max<int64_t>(module.offset, report.area_end);
        if (end <= from) continue;
        const auto [x, w] = area.span(from, end);
        open_part(svg, "past-area-end", from, end - from,
                  "module " + std::to_string(module.index) + " past the area end " + extent_text(from, end - from));
        rect(svg, x, top, w, kAreaBandHeight, kDamageColour, " opacity=\"0.75\"");
        svg << "</g>\n";
    }
    const double end_x = area.x(report.area_end);
    svg << "<line data-part=\"area-end\" data-offset=\"" << std::to_string(report.area_end) << "\" x1=\""
        << number(end_x) << "\" y1=\"" << number(top - 4) << "\" x2=\"" << number(end_x) << "\" y2=\""
        << number(bottom + 4) << "\" stroke=\"#1f4e8c\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\"/>\n";
    labels.push_back({end_x, "area end " + hex_offset(report.area_end), "#1f4e8c"});
    if (report.chain_end == ChainEndKind::damaged_header) {
        const double x = area.x(report.chain_end_offset);
        open_part(svg, "damaged-header", report.chain_end_offset, 0,
                  "the chain is damaged at " + hex_offset(report.chain_end_offset) +
                      ": a header that is neither a member nor the end mark");
        rect(svg, std::min(x, kLeft + kBandWidth - kMinimumWidth), top - 4, kMinimumWidth, kAreaBandHeight + 8, kDamageColour);
        svg << "</g>\n";
        labels.push_back({x, "damaged header at " + hex_offset(report.chain_end_offset), kDamageColour});
    }
    svg << "</g>\n";
    text_at(svg, kLeft, bottom + 12, hex_offset(area.from), " class=\"label\" fill=\"#555\"");
    text_at(svg, kLeft + kBandWidth, bottom + 12, hex_offset(area.to), " class=\"label\" fill=\"#555\" text-anchor=\"end\"");
    return write_labels(svg, labels, bottom + 12) + 36;
}

// One entry of the legend: a swatch and what it stands for.
struct LegendEntry {
    std::string fill;
    std::string text;
    std::string stroke = "#444";
};

double write_legend(Svg& svg, const ImageReport& report, double y) {
    std::vector<LegendEntry> entries;
    std::vector<std::string> kinds;
    for (const ModuleReport& module : report.modules) {
        const std::string kind = module_kind(module);
        if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) continue;
        kinds.push_back(kind);
        std::string name = module_listing_name(module);
        name.erase(std::min(name.size(), name.find('[')));
        entries.push_back({kind_colour(kind), kind + ": " + name});
    }
    entries.push_back({"url(#free)", "free room"});
    entries.push_back({kDamageColour, "damage", kDamageColour});
    entries.push_back({kAreaColour, "compressed area", "#7a9cc6"});
    entries.push_back({kBootBlockColour, "boot block", "#7d6aa6"});
    entries.push_back({kVgaRoomColour, "boot-block VGA room", "#b07a2a"});
    entries.push_back({kUnitColour, "micro code unit", "#8a5a1f"});
    entries.push_back({kSoundColour, "check bytes that hold", kSoundColour});
    text_at(svg, kLeft, y, "Legend (one colour per kind, the same in every picture)", " class=\"head\"");
    svg << "<g data-part=\"legend\">\n";
    constexpr int kColumns = 4;
    constexpr double kColumnWidth = kBandWidth / kColumns;
    for (size_t i = 0; i < entries.size(); ++i) {
        const double x = kLeft + static_cast<double>(i % kColumns) * kColumnWidth;
        const size_t row = i / kColumns;
        const double row_y = y + 12 + static_cast<double>(row) * 20;
        rect(svg, x, row_y, 14, 14, entries[i].fill, " stroke=\"" + entries[i].stroke + "\"");
        text_at(svg, x + 20, row_y + 11, svg_text(entries[i].text), " class=\"label\"");
    }
    svg << "</g>\n";
    const size_t rows = (entries.size() + kColumns - 1) / kColumns;
    return y + 12 + static_cast<double>(rows) * 20 + 26;
}

// The modules as a table, for the blocks too narrow to carry their names.
double write_table(Svg& svg, const ImageReport& report, double y) {
    text_at(svg, kLeft, y, "The modules", " class=\"head\"");
    y += 20;
    constexpr double kVerdictColumn = 84;  // characters from the swatch's right
    const double text_x = kLeft + 20;
    text_at(svg, text_x, y,
            svg_text(" No. Kind          Slot Offset     Extent     Unpacked   Method Name"),
            " class=\"mono\" font-weight=\"bold\" xml:space=\"preserve\"");
    text_at(svg, text_x + kVerdictColumn * kMonoCharWidth, y, "Verdict", " class=\"mono\" font-weight=\"bold\"");
    svg << "<g data-part=\"table\">\n";
    const size_t verdict_room =
        static_cast<size_t>((kWidth - 10 - text_x - kVerdictColumn * kMonoCharWidth) / kMonoCharWidth);
    for (const ModuleReport& module : report.modules) {
        y += kTableRow;
        rect(svg, kLeft, y - 11, 14, 13, kind_colour(module_kind(module)), " stroke=\"#444\" stroke-width=\"0.6\"");
        const auto slot = module.index == 0 ? std::nullopt : module_slot(module.load_segment);
        char row[160];
        std::snprintf(row, sizeof row, "%4zu %-13.13s %-4c %-10s %-10u %-10u ", module.index,
                      module_kind(module).c_str(), slot ? *slot : ' ', hex_offset(module.offset).c_str(),
                      static_cast<unsigned>(module.extent), module.unpacked_size);
        const std::string name = module.stored_name.substr(0, 16);
        text_at(svg, text_x, y, svg_text(row + module.method.substr(0, 5) + "  " + name),
                " class=\"mono\" xml:space=\"preserve\"");
        std::string verdict;
        for (const std::string& fault : module.faults) verdict += (verdict.empty() ? "" : "; ") + fault;
        if (verdict.empty()) verdict = "sound";
        if (verdict.size() > verdict_room) verdict = verdict.substr(0, verdict_room - 3) + "...";
        text_at(svg, text_x + kVerdictColumn * kMonoCharWidth, y, svg_text(verdict),
                std::string(" class=\"mono\" fill=\"") + (module.faults.empty() ? "#1d6b1d" : kDamageColour) + "\"");
    }
    svg << "</g>\n";
    return y + 30;
}

double write_footer(Svg& svg, const ImageReport& report, const Scale& area, double y) {
    Scale file;
    file.to = std::max<int64_t>(report.file_size, 1);
    text_at(svg, kLeft, y,
            svg_text("Scale: the whole file 1 px = " + number(file.bytes_per_pixel()) + " bytes, the compressed area 1 px = " +
                     number(area.bytes_per_pixel()) + " bytes; a part narrower than " + number(kMinimumWidth) +
                     " px is drawn " + number(kMinimumWidth) + " px wide. A pointer over a part tells its exact offsets."),
            " class=\"label\" fill=\"#555\"");
    return y + 16;
}

}  // namespace

std::string image_report_svg(const ImageReport& report) {
    const Scale area = area_scale(report);
    Svg body;
    double y = write_title(body, report);
    y = write_file_band(body, report, y);
    y = write_area_band(body, report, area, y);
    y = write_legend(body, report, y);
    y = write_table(body, report, y);
    y = write_footer(body, report, area, y);
    Svg svg;
    write_head(svg, report, std::ceil(y + 10));
    svg << body.text << "</svg>\n";
    return svg.text;
}

std::string kind_colour(std::string_view kind) {
    std::string_view family = kind;
    if (family.rfind("other", 0) == 0) family = "other";
    size_t digits = 0;
    while (digits < family.size() && std::isdigit(static_cast<unsigned char>(family[family.size() - 1 - digits]))) {
        ++digits;
    }
    const std::optional<int> variant =
        digits == 0 || digits > 2 ? std::nullopt : std::optional<int>(std::stoi(std::string(family.substr(family.size() - digits))));
    if (variant) family.remove_suffix(digits);
    for (const KindFamily& known : kFamilies) {
        if (family != known.family) continue;
        // A numbered kind (oem3, logo5) is a shade of its family's colour, one shade per number.
        const int lightness = variant ? std::clamp(known.lightness - 10 + 3 * *variant, 35, 90) : known.lightness;
        return hsl_colour(known.hue, known.saturation, lightness);
    }
    return hsl_colour(0, 0, 80);
}

namespace {

// Appends the code point as UTF-8.
void append_utf8(std::string& text, uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Appends the character to a picture's text: escaped where XML gives it a meaning, dropped when it
// is a control character, which has no place in a picture's text and which XML mostly refuses.
void append_text_character(std::string& text, uint32_t code) {
    if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0xFFFE || code == 0xFFFF) return;
    switch (code) {
        case '&': text += "&amp;"; return;
        case '<': text += "&lt;"; return;
        case '>': text += "&gt;"; return;
        case '"': text += "&quot;"; return;
        case '\'': text += "&#39;"; return;
        default: append_utf8(text, code);
    }
}

struct DecodedCharacter {
    uint32_t code = 0;
    size_t length = 1;  // the bytes it takes
};

// Gives the length of the UTF-8 sequence that the lead byte starts; 0 when it starts none.
size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return (lead & 0xF8) == 0xF0 ? 4 : 0;
}

// Decodes the character at i: a valid UTF-8 sequence, or else its first byte alone, taken as
// Latin-1. Overlong forms, surrogates and code points past the last are no valid UTF-8.
DecodedCharacter decode_utf8_at(std::string_view bytes, size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const DecodedCharacter byte_alone{lead, 1};
    const size_t length = utf8_length(lead);
    if (length == 0 || length > bytes.size() - i) return byte_alone;
    static constexpr uint32_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t code = lead & kLeadBits[length];
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80) return byte_alone;
        code = (code << 6) | (next & 0x3F);
    }
    const bool valid = code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    return valid ? DecodedCharacter{code, length} : byte_alone;
}

}  // namespace

std::string svg_text(std::string_view bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size();) {
        const DecodedCharacter next = decode_utf8_at(bytes, i);
        append_text_character(text, next.code);
        i += next.length;
    }
    return text;
}

}  // namespace kesto
