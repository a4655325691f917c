#include "components/microcode_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "codec/little_endian.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "components/module_chain.h"
#include "components/scratch_files.h"
#include "platform/files.h"
#include "platform/work_files.h"

namespace kesto {

namespace {

using work_file::kMemberCopy;
using work_file::kMicrocodeData;
using work_file::kUnpacked;
constexpr char kStoredMethod[] = "-lh0-";

// Header fields of a unit that must not be 0: version, revision, date, signature, checksum, loader.
constexpr std::array<size_t, 6> kNonZeroFields{0, 4, 8, 12, 16, 20};

constexpr int16_t kLastSeparatorColumn = 62;
constexpr int16_t kCellPitch = 21;
constexpr int32_t kBankSize = 0x10000;
constexpr int32_t kBanksOfSmallImage = 4;

// Whether the unit's 512 words add up to 0 and none of its header fields is 0.
bool unit_passes(const uint8_t* unit) { return microcode_sum_holds(unit) && microcode_fields_present(unit); }

// Shows the whole units of the unpacked micro code data, then deletes the file that held it.
void show_module_units(RunState& run, TurnState& turn) {
    if (turn.microcode_data_size == 0) return;
    {
        FileHandle data = open_for_reading(run.work.path(kMicrocodeData));
        std::vector<uint8_t> unit(kMicrocodeUnit);
        // A last unit that the data size cuts short, or that the file lacks, is not shown.
        for (uint64_t at = 0; data && at + kMicrocodeUnit <= turn.microcode_data_size; at += kMicrocodeUnit) {
            if (read_at(data.get(), static_cast<int64_t>(at), unit.data(), kMicrocodeUnit) != kMicrocodeUnit) break;
            turn.microcode_column = show_microcode_entry(run.console, unit.data(), unit.size(), 0, turn.microcode_column);
        }
    }
    delete_file(run.work.path(kMicrocodeData));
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

}  // namespace

bool microcode_sum_holds(const uint8_t* unit) {
    uint32_t sum = 0;
    for (size_t at = 0; at < kMicrocodeUnit; at += 4) sum += load_le32(unit + at);
    return sum == 0;
}

bool microcode_fields_present(const uint8_t* unit) {
    return std::none_of(kNonZeroFields.begin(), kNonZeroFields.end(),
                        [unit](size_t field) { return load_le32(unit + field) == 0; });
}

int64_t boot_microcode_offset(const BiosImage& image, const BootBlockLocation& where, uint16_t word) {
    // A bank and an offset in large images, an offset in the boot block's window otherwise.
    if (image.file_size / kBankSize > kBanksOfSmallImage) {
        return int64_t{word & 0x000F} * kBankSize + (word & 0xFFF0);
    }
    return int64_t{where.window_start} + word;
}

void microcode_copy_step(RunState& run, TurnState& turn, int64_t position, const uint8_t* header) {
    const std::string member_copy = run.work.path(kMemberCopy);
    turn.microcode_data_size = load_le32(header + member_offset::unpacked_size);
    std::FILE* stream = run.image.image_stream.get();
    if (std::memcmp(header + member_offset::method_id, kStoredMethod, sizeof kStoredMethod - 1) == 0) {
        // Stored data: the data and the terminator byte behind it are the micro code as it is.
        const int64_t data_at = position + header[member_offset::header_size] + 2;
        const uint64_t length = uint64_t{load_le32(header + member_offset::packed_size)} + 1;
        turn.member_copy_unwritten = !copy_stream_range_to_file(stream, data_at, length, member_copy);
        if (turn.member_copy_unwritten || !move_file(member_copy, run.work.path(kMicrocodeData))) {
            turn.microcode_data_size = 0;
        }
        return;
    }
    if (!copy_stream_range_to_file(stream, position, member_extent(header), member_copy)) {
        // Unpacking an older copy would show units that are not in this image.
        turn.microcode_data_size = 0;
        turn.member_copy_unwritten = true;
        return;
    }
    const std::string unpacked = run.work.path(kUnpacked);
    unpack_module(run.codec, member_copy, unpacked);
    if (!move_file(unpacked, run.work.path(kMicrocodeData))) turn.microcode_data_size = 0;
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

std::string_view package_text(uint8_t processor_flags) {
    switch (processor_flags) {
        case 2:
        case 8:
            return "MOBILE";
        case 4:
            return "SLOT2 ";
        case 16:
            return "PPGA  ";
        default:
            return "SLOT1 ";
    }
}

int16_t show_microcode_entry(Console& console, const uint8_t* buffer, size_t length, size_t offset, int16_t column) {
    if (offset > length || length - offset < kMicrocodeUnit) return column;
    const uint8_t* unit = buffer + offset;
    if (!unit_passes(unit)) return column;
    console_write(console, package_text(unit[microcode_field::processor_flags]));
    console_printf(console, " %02X   %04X", unit[microcode_field::revision], load_le16(unit + microcode_field::signature));
    console_move_to_column(console, column);
    if (column > kLastSeparatorColumn) {
        console_write(console, "\n");
        return kFirstSeparatorColumn;
    }
    console_write(console, "|  ");
    return static_cast<int16_t>(column + kCellPitch);
}

}  // namespace kesto
