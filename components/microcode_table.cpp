#include "components/microcode_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/little_endian.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "components/module_chain.h"
#include "platform/files.h"
#include "platform/work_files.h"

namespace kesto {

namespace {

using work_file::kMemberCopy;
constexpr char kStoredMethod[] = "-lh0-";

constexpr int16_t kLastSeparatorColumn = 62;
constexpr int16_t kCellPitch = 21;
constexpr int32_t kBankSize = 0x10000;
constexpr int32_t kBanksOfSmallImage = 4;

MicrocodeCell cell_of(const uint8_t* unit) {
    return {unit[microcode_field::processor_flags], unit[microcode_field::revision],
            load_le16(unit + microcode_field::signature)};
}

// Takes the cells of the whole units among the bytes that pass their checks. A last unit that the
// data size cuts short, or that the image lacks, is not shown.
void take_cells(std::vector<MicrocodeCell>& cells, const uint8_t* bytes, size_t n) {
    for (size_t at = 0; at + kMicrocodeUnit <= n; at += kMicrocodeUnit) {
        if (microcode_unit_passes(bytes + at)) cells.push_back(cell_of(bytes + at));
    }
}

// Shows the cells of the micro code module's units.
void show_module_units(RunState& run, TurnState& turn) {
    for (const MicrocodeCell& cell : turn.microcode_cells) {
        turn.microcode_column = show_microcode_cell(run.console, cell, turn.microcode_column);
    }
}

// Gives where "*BBSS*" stands: the probe's place, unless an earlier turn of the run wrote to the
// image (a boot-block VGA ROM is written into the windows that the search reads).
BootBlockLocation current_boot_block(RunState& run) {
    const BiosImage& image = run.image;
    if (!run.image_changed) return image.boot_block;
    return find_boot_block(image.image_handle.get(), image.area_base, image.file_size, run.work_buffer);
}

// Shows the boot block's units up to the first that starts with 0xFF, the end of the 64 KB read
// or the end of the file.
void show_boot_block_units(RunState& run, TurnState& turn) {
    const BiosImage& image = run.image;
    std::FILE* handle = image.image_handle.get();
    const BootBlockLocation where = current_boot_block(run);
    if (!where.found) return;
    const uint16_t word = read_boot_block_word(handle, where, boot_block_field::microcode_word);
    uint8_t* units = run.work_buffer.data();
    const size_t got = read_at(handle, boot_microcode_offset(image, where, word), units,
                               std::min(kBootBlockUnitsRead, run.work_buffer.size()));
    for (size_t at = 0; at + kMicrocodeUnit <= got && units[at] != 0xFF; at += kMicrocodeUnit) {
        turn.microcode_column = show_microcode_entry(run.console, units, got, at, turn.microcode_column);
    }
}

// The most bytes of a packed member that are read to unpack it: its header, its data and the
// terminator. Packed data is never longer than the largest unpacked size (the packer stores what
// does not shrink); a member that claims more is damaged.
constexpr uint64_t kLargestMemberRead = uint64_t{kLargestMemoryUnpack} + 2 + 255 + 1;

// Gives the name by which the micro code member is shown in a message.
std::string member_shown_name(const uint8_t* header) {
    const std::string_view name = stored_name(header, kHeaderWindow);
    return name.empty() ? std::string("The micro code module") : std::string(name);
}

// Unpacks the packed micro code member at position and takes the cells of its units into the
// turn, a chunk at a time: a chunk holds whole units. A member that is damaged or too large leaves
// no cells and says why in microcode_missing; the faults that the unpacker holds fatal end the run
// with its messages.
void unpack_microcode_member(RunState& run, TurnState& turn, int64_t position, const uint8_t* header) {
    static_assert(kDataBufferSize % kMicrocodeUnit == 0);
    std::vector<uint8_t> member(static_cast<size_t>(std::min(member_extent(header), kLargestMemberRead)));
    member.resize(read_at(run.image.image_stream.get(), position, member.data(), member.size()));
    std::vector<MicrocodeCell>& cells = turn.microcode_cells;
    const MemoryUnpack unpacked = unpack_member_in_chunks(
        run.codec, member.data(), member.size(),
        [&cells](const uint8_t* bytes, size_t n) { take_cells(cells, bytes, n); });
    if (!unpacked.ok() || unpacked.read_past_packed_data) cells.clear();
    switch (unpacked.fault) {
        case MemberFault::none:
            if (unpacked.read_past_packed_data) turn.microcode_missing = damaged_member_text(member_shown_name(header));
            return;
        case MemberFault::truncated_data:
            turn.microcode_missing = damaged_member_text(member_shown_name(header));
            return;
        case MemberFault::too_large:
            turn.microcode_missing = oversized_member_text(member_shown_name(header));
            return;
        case MemberFault::unknown_method:
            // As the unpacker words it; the member has no units to show.
            run.codec.output.to_stderr(member_fault_text(unpacked.fault, unpacked.method_byte) + "\n");
            return;
        case MemberFault::no_member:
        case MemberFault::truncated_header:
        case MemberFault::header_too_short:
            fatal_error(member_fault_text(unpacked.fault, unpacked.method_byte) + " in " + kMemberCopy);
        case MemberFault::header_sum:
        case MemberFault::bad_table:
            fatal_error(member_fault_text(unpacked.fault, unpacked.method_byte));
    }
}

}  // namespace

int64_t boot_microcode_offset(const BiosImage& image, const BootBlockLocation& where, uint16_t word) {
    // A bank and an offset in large images, an offset in the boot block's window otherwise.
    if (image.file_size / kBankSize > kBanksOfSmallImage) {
        return int64_t{word & 0x000F} * kBankSize + (word & 0xFFF0);
    }
    return int64_t{where.window_start} + word;
}

void microcode_copy_step(RunState& run, TurnState& turn, int64_t position, const uint8_t* header) {
    turn.microcode_cells.clear();
    turn.microcode_missing.clear();
    const uint32_t data_size = load_le32(header + member_offset::unpacked_size);
    std::FILE* stream = run.image.image_stream.get();
    if (std::memcmp(header + member_offset::method_id, kStoredMethod, sizeof kStoredMethod - 1) == 0) {
        // Stored data: the data and the terminator byte behind it are the micro code as it is, as
        // far as the data size and the image reach.
        const int64_t data_at = position + header[member_offset::header_size] + 2;
        const uint64_t length = std::min<uint64_t>(
            {uint64_t{load_le32(header + member_offset::packed_size)} + 1, data_size, kLargestMemoryUnpack});
        std::vector<uint8_t> data(static_cast<size_t>(length));
        data.resize(read_at(stream, data_at, data.data(), data.size()));
        take_cells(turn.microcode_cells, data.data(), data.size());
        return;
    }
    // The copy of the member stays behind for the user; the table takes its units from memory, so
    // that a folder where the copy cannot be written still gets the whole table.
    turn.member_copy_unwritten = !run.work.copy_left_behind(kMemberCopy, stream, position, member_extent(header));
    unpack_microcode_member(run, turn, position, header);
}

void print_microcode_table(RunState& run, TurnState& turn) {
    Console& console = run.console;
    console_write(console, "\n                      ** Micro Code Information **\n");
    console_write(console, "Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID\n");
    console_write_filling_row(console, "------------------+--------------------+--------------------+-------------------");
    turn.microcode_column = kFirstSeparatorColumn;
    show_module_units(run, turn);
    show_boot_block_units(run, turn);
}

int16_t show_microcode_entry(Console& console, const uint8_t* buffer, size_t length, size_t offset, int16_t column) {
    if (offset > length || length - offset < kMicrocodeUnit) return column;
    const uint8_t* unit = buffer + offset;
    if (!microcode_unit_passes(unit)) return column;
    return show_microcode_cell(console, cell_of(unit), column);
}

int16_t show_microcode_cell(Console& console, const MicrocodeCell& cell, int16_t column) {
    console_write(console, package_text(cell.processor_flags));
    console_printf(console, " %02X   %04X", cell.revision, cell.signature);
    console_move_to_column(console, column);
    if (column > kLastSeparatorColumn) {
        console_write(console, "\n");
        return kFirstSeparatorColumn;
    }
    console_write(console, "|  ");
    return static_cast<int16_t>(column + kCellPitch);
}

}  // namespace kesto
