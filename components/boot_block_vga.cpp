#include "components/boot_block_vga.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/path_kind.h"

namespace kesto {

namespace {

constexpr size_t kRomHeadBytes = 3;  // the signature 0x55 0xAA and the length byte

// Opens the ROM file of the turn into rom and checks it, with its length in rom_length; prints the
// warning and gives the turn's outcome when it cannot be used.
std::optional<TurnOutcome> open_boot_vga_rom(RunState& run, FileHandle& rom, const std::string& file_name,
                                             uint32_t& rom_length) {
    rom = open_regular_for_reading(file_name);
    if (!rom) {
        console_warning(run.console, is_folder(file_name) ? file_name + " is a folder, not a file"
                                                          : "Can't open " + file_name + " file\n");
        return TurnOutcome::stop_failed;
    }
    uint8_t head[kRomHeadBytes] = {};
    const size_t got = read_at(rom.get(), 0, head, sizeof head);
    // A file too short to carry its length byte is no usable option ROM either.
    if (!has_rom_signature(head, got) || got < kRomHeadBytes) {
        rom.reset();
        console_warning(run.console, "The ROM Not VGA BIOS\n");
        return TurnOutcome::stop_failed;
    }
    rom_length = uint32_t{head[2]} * kRomBlock;
    return std::nullopt;
}

}  // namespace

void warn_no_boot_vga_room(Console& console, const std::string& image_name) {
    console_warning(console, "WARNING: " + image_name + " has no room for a boot-block VGA ROM.");
}

TurnOutcome add_boot_block_vga(RunState& run, TurnState& turn) {
    const std::string file_name(argument_at(run, turn.index + 1));
    FileHandle rom;
    uint32_t rom_length = 0;
    if (const auto refused = open_boot_vga_rom(run, rom, file_name, rom_length)) return *refused;
    const BiosImage& image = run.image;

    const auto room_start = find_boot_vga_marker(image.image_stream.get(), image.area_base);
    if (!room_start) {
        warn_no_boot_vga_room(run.console, image.image_name);
        return TurnOutcome::next_failed;
    }
    if (uint64_t{*room_start} + rom_length > kBootVgaLimit) {
        console_warning(run.console, image.image_name + " have not enough space for adding ROM.");
        console_write(run.console, "\n");
        return TurnOutcome::next_failed;
    }
    console_printf(run.console, "Adding %s into BootBlock ..... ", file_name.c_str());

    // The ROM, padded with 0xFF where the file is shorter, then 0xFF to the end of the room, so
    // that nothing of an older ROM stays behind.
    std::vector<uint8_t> room(kBootVgaLimit - *room_start, 0xFF);
    read_at(rom.get(), 0, room.data(), rom_length);
    journaled_write(image.image_stream.get(), run.journal, int64_t{image.area_base} + *room_start, room.data(),
                    room.size());
    console_write(run.console, "Success\n");
    return TurnOutcome::next;
}

}  // namespace kesto
