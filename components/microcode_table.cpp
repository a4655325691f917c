#include "components/microcode_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/little_endian.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "codec/unpack_sink.h"
#include "platform/files.h"
#include "platform/work_files.h"

namespace kesto {

namespace {

using work_file::kMemberCopy;
constexpr char kStoredMethod[] = "-lh0-";

constexpr int16_t kLastSeparatorColumn = 62;
constexpr int16_t kCellPitch = 21;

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

// Shows the cells of the micro code module's units; gives the column of the next separator.
int16_t show_module_units(RunState& run, const MicrocodeTable& table, int16_t column) {
    for (const MicrocodeCell& cell : table.cells) column = show_microcode_cell(run.console, cell, column);
    return column;
}

// Gives where "*BBSS*" stands: the probe's place, unless an earlier turn of the run wrote to the
// image (a boot-block VGA ROM is written into the windows that the search reads).
BootBlockLocation current_boot_block(RunState& run) {
    const BiosImage& image = run.image;
    if (!run.image_changed) return image.boot_block;
    return find_boot_block(image.image_handle.get(), image.area_base, image.file_size, run.work_buffer);
}

// Shows the boot block's units up to the first that starts with 0xFF, the end of the 64 KB read
// or the end of the file, from the separator at column on.
void show_boot_block_units(RunState& run, int16_t column) {
    const BiosImage& image = run.image;
    std::FILE* handle = image.image_handle.get();
    const BootBlockLocation where = current_boot_block(run);
    if (!where.found) return;
    uint8_t* units = run.work_buffer.data();
    const size_t got = read_at(handle, read_boot_microcode_offset(handle, image, where), units,
                               std::min(kBootBlockUnitsRead, run.work_buffer.size()));
    for (size_t at = 0; at + kMicrocodeUnit <= got && units[at] != 0xFF; at += kMicrocodeUnit) {
        column = show_microcode_entry(run.console, units, got, at, column);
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
// table, a chunk at a time: a chunk holds whole units. A member that is damaged or too large leaves
// no cells and says why; the faults that the unpacker holds fatal end the run with its messages.
void unpack_microcode_member(RunState& run, MicrocodeTable& table, int64_t position, const uint8_t* header) {
    static_assert(kDataBufferSize % kMicrocodeUnit == 0);
    std::vector<uint8_t> member(static_cast<size_t>(std::min(member_extent(header), kLargestMemberRead)));
    member.resize(read_at(run.image.image_stream.get(), position, member.data(), member.size()));
    std::vector<MicrocodeCell>& cells = table.cells;
    ChunkSink sink([&cells](const uint8_t* bytes, size_t n) { take_cells(cells, bytes, n); });
    const UnpackReport unpacked = unpack_member(run.codec, member.data(), member.size(), sink);
    if (!unpacked.ok() || unpacked.read_past_packed_data) cells.clear();
    try {
        raise_unpack_fault(run.codec, unpacked, kMemberCopy, member_shown_name(header));
    } catch (const RefusedMemberError& refusal) {
        // The table goes on without the member's units and says why.
        table.missing = refusal.what();
    }
}

}  // namespace

void microcode_copy_step(RunState& run, MicrocodeTable& table, int64_t position, const uint8_t* header) {
    table.cells.clear();
    table.missing.clear();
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
        take_cells(table.cells, data.data(), data.size());
        return;
    }
    // The copy of the member stays behind for the user; the table takes its units from memory, so
    // that a folder where the copy cannot be written still gets the whole table.
    table.copy_unwritten = !run.work.copy_left_behind(kMemberCopy, stream, position, member_extent(header));
    unpack_microcode_member(run, table, position, header);
}

void print_microcode_table(RunState& run, const MicrocodeTable& table) {
    Console& console = run.console;
    console_write(console, "\n                      ** Micro Code Information **\n");
    console_write(console, "Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID\n");
    console_write_filling_row(console, "------------------+--------------------+--------------------+-------------------");
    show_boot_block_units(run, show_module_units(run, table, kFirstSeparatorColumn));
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
