#include "components/component_listing.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "codec/little_endian.h"
#include "codec/module_format.h"
#include "components/component_kinds.h"
#include "components/microcode_table.h"
#include "components/slot_ranges.h"
#include "image/boot_vga_room.h"
#include "image/module_chain.h"
#include "image/system_bios.h"
#include "platform/work_files.h"

namespace kesto {

namespace {

constexpr size_t kItemNameWidth = 16;
constexpr int kExtentColumn = 40;
constexpr int kNameColumn = 56;

// Prints the title block: the image name, the column heading and the rule that fills its row.
void print_title_block(Console& console, const std::string& image_name) {
    console_printf(console, "\n              ******** %12s BIOS component ********\n\n", image_name.c_str());
    console_write(console, " No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n");
    console_write_filling_row(console, std::string(kConsoleColumns, '='));
}

// Prints the sizes and the name of a listing line, from the column after its item name.
void print_line_tail(Console& console, const uint8_t* header, int32_t room) {
    print_size_text(console, static_cast<int32_t>(load_le32(header + member_offset::unpacked_size)), true);
    console_move_to_column(console, kExtentColumn);
    print_size_text(console, room, false);
    console_move_to_column(console, kNameColumn);
    // Only what lies within the header window is shown of a longer name.
    console_write(console, console_name_text(console, stored_name(header, kHeaderWindow)));
    console_write(console, "\n");
}

// Gives the system BIOS length as the listing's signed 32-bit sizes count it: a length that they
// cannot hold counts as the least one.
int32_t listed_system_bios_length(int64_t length) {
    return length <= INT32_MAX ? static_cast<int32_t>(length) : static_cast<int32_t>(kMinimumSystemBiosLength);
}

// Prints the system BIOS line from its own header; gives system_bios_length.
int32_t print_system_bios_line(Console& console, const BiosImage& image) {
    const SystemBiosHeader system_bios = read_system_bios(image.image_stream.get(), image);
    const uint8_t* header = system_bios.window.data();
    const int32_t length = listed_system_bios_length(system_bios_length(header));
    console_printf(console, " %2d. ", 0);
    console_write(console, "System BIOS     ");
    print_line_tail(console, header, length);
    return length;
}

// Prints one member's line.
void print_member_line(Console& console, uint8_t item_counter, const uint8_t* header) {
    console_printf(console, " %2d. ", item_counter);
    console_write(console, listing_item_name(load_le16(header + member_offset::load_segment),
                                             load_le16(header + member_offset::load_offset)));
    // The size column shows the extent as a signed 32-bit number, wrapped.
    print_line_tail(console, header, static_cast<int32_t>(static_cast<uint32_t>(member_extent(header))));
}

// Prints one line of the totals: its label and the size.
void print_total(Console& console, const char* label, uint32_t size) {
    console_write(console, label);
    print_size_text(console, static_cast<int32_t>(size), false);
    console_write(console, "\n");
}

}  // namespace

void print_size_text(Console& console, int32_t size, bool leading_blanks) {
    const uint32_t bits = static_cast<uint32_t>(size);
    const float kilobytes = static_cast<float>(size) / 1024.0f;
    console_printf(console, leading_blanks ? "  %01X%04Xh(%.2fK)" : "%01X%04Xh(%.2fK)", bits >> 16, bits & 0xFFFF,
                   static_cast<double>(kilobytes));
}

std::string listing_item_name(uint16_t load_segment, uint16_t load_offset) {
    std::string name = listing_name(load_segment, load_offset);
    name.resize(kItemNameWidth, ' ');
    return name;
}

TurnOutcome list_components(RunState& run, TurnState& /*turn*/) {
    Console& console = run.console;
    const BiosImage& image = run.image;
    std::FILE* stream = image.image_stream.get();

    print_title_block(console, image.image_name);
    // 32-bit sums, so that an overfull area shows as a negative room left.
    const uint32_t system_bios_length = static_cast<uint32_t>(print_system_bios_line(console, image));
    uint32_t used_total = system_bios_length;
    uint8_t item_counter = 0;  // the number shown wraps after 255
    MicrocodeTable microcode;
    // The first module is listed wherever it stands; the walk ends quietly wherever it ends.
    walk_module_chain(stream, chain_start(image), image.area_end, chain_policy::listing, [&](const ChainStep& step) {
        const uint8_t* header = step.header.data();
        ++item_counter;
        print_member_line(console, item_counter, header);
        // The total wraps in 32 bits with the other sums; the walk steps by the whole extent.
        used_total += static_cast<uint32_t>(step.extent);
        if (step.load_segment() == kMicrocodeSegment) microcode_copy_step(run, microcode, step.position, header);
        return ChainVisit::step_over;
    });

    const uint32_t space = image.first_module_offset == 0
                               ? system_bios_length + static_cast<uint32_t>(image.area_end)
                               : static_cast<uint32_t>(image.area_end) - static_cast<uint32_t>(image.area_start);
    print_total(console, "\n  Total compress code space  = ", space);
    print_total(console, "  Total compressed code size = ", used_total);
    print_total(console, "  Remain compress code space = ", space - used_total);
    if (has_boot_block_vga(stream, image.area_base)) {
        console_write(console, "\n ****** On Board VGA ROM In BootBlock ******\n");
    }
    print_microcode_table(run, microcode);
    if (microcode.copy_unwritten || !microcode.missing.empty()) console_write(console, "\n");
    if (microcode.copy_unwritten) {
        // A listing of an image in a folder the user may not write is complete but for this copy.
        console_warning(console, std::string("Can't write ") + work_file::kMemberCopy +
                                     " file; the listing leaves no copy of the micro code module.");
    }
    if (!microcode.missing.empty()) {
        // The table is not what the image holds: the turn fails.
        console_warning(console, console_name_text(console, microcode.missing) +
                                     " Its micro code units are missing from the table.");
        return TurnOutcome::next_failed;
    }
    return TurnOutcome::next;
}

}  // namespace kesto
