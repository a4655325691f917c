#include "components/input_preparation.h"

#include <array>
#include <filesystem>

#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "components/component_insertion.h"
#include "components/content_checks.h"
#include "components/default_sources.h"
#include "components/isa_address.h"
#include "components/prepared_module.h"
#include "components/scratch_file.h"
#include "components/slot_ranges.h"
#include "formats/exe_header.h"
#include "formats/logo_bitmap.h"
#include "formats/logo_picture.h"
#include "formats/mib_text.h"
#include "formats/option_rom.h"
#include "platform/path_kind.h"
#include "platform/work_files.h"

namespace kesto {

namespace {

constexpr size_t kInputHead = 64;

// Whether the named file is one that this turn writes or deletes on its way: packing it, or
// comparing ROMs, would destroy the user's file.
bool is_work_file(const RunState& run, const std::string& file, bool packed) {
    std::vector<std::string> written{work_file::kUnpacked};
    if (!packed) {
        written.insert(written.end(), {work_file::kStrippedCopy, work_file::kConvertedBitmap, work_file::kConvertedMib,
                                       work_file::kPreparedModule});
    }
    for (const std::string& name : written) {
        if (run.work.is_work_file(file, name)) return true;
    }
    // The files that the run leaves in the current folder are written there at its end.
    std::error_code ec;
    return std::filesystem::equivalent(file, work_file::kUnpacked, ec) ||
           (!packed && std::filesystem::equivalent(file, work_file::kPreparedModule, ec));
}

// Says why a conversion was refused; gives next_failed.
TurnOutcome refuse_conversion(RunState& run, const ConversionResult& result) {
    console_warning(run.console, result.problem);
    return TurnOutcome::next_failed;
}

// Packs a named file that is not yet a member, by its kind and its head; gives nothing when the
// prepared module is made, or the outcome that ends the turn.
std::optional<TurnOutcome> pack_named_file(RunState& run, const TurnState& turn, const std::string& file,
                                           const std::vector<uint8_t>& head) {
    bool packed = false;
    // The flash utility is packed whole, whatever its first bytes look like.
    const bool packed_whole = turn.type == component::tvkflash;
    if (turn.type == component::mib) {
        ScratchFile target(run.work, work_file::kConvertedMib);
        if (const auto refusal = target.refusal()) return refuse_conversion(run, *refusal);
        const ConversionResult converted = convert_mib_text(ConversionFile{file}, target.as_target());
        if (!converted.ok) return refuse_conversion(run, converted);
        packed = pack_into_prepared_module(run, {target.name(), true}, file);
    } else if (!packed_whole && is_bitmap(head)) {
        ScratchFile target(run.work, work_file::kConvertedBitmap);
        if (const auto refusal = target.refusal()) return refuse_conversion(run, *refusal);
        const ConversionResult converted = convert_logo_bitmap(ConversionFile{file}, target.as_target());
        if (!converted.ok) return refuse_conversion(run, converted);
        show_conversion_notice(run.console, converted);
        packed = pack_into_prepared_module(run, {target.name(), true}, file);
    } else if (!packed_whole && is_dos_program(head)) {
        // The user's program is never renamed: a stripped scratch copy is packed under its name.
        ScratchFile copy(run.work, work_file::kStrippedCopy);
        const FileHandle program = open_regular_for_reading(file);
        packed = program && copy.file() && strip_exe_header(program.get(), copy.file()) &&
                 pack_into_prepared_module(run, {copy.name(), true}, file);
    } else {
        packed = pack_into_prepared_module(run, {file}, "");
    }
    if (!packed) return report_no_prepared_module(run, nullptr);
    return std::nullopt;
}

// Reads and checks the option ROM of a VGA, PCI or ISA turn: from the unpacked member when the
// file came packed, else from the file itself; gives the outcome of a refused ROM.
std::optional<TurnOutcome> check_option_rom(RunState& run, TurnState& turn, AddedModule& added,
                                            const std::string& file) {
    if (!slot_range_of_type(turn.type)) return std::nullopt;
    FileHandle rom;
    if (added.input_packed) {
        // The packed member is unpacked in memory; it stays in "original.tmp" unless a module that
        // the insertion unpacks takes its place.
        added.unpacked.work = &run.work;
        const std::vector<uint8_t>& unpacked =
            unpack_kept(run.codec, added.unpacked, added.source.get(), 0, UINT64_MAX, file);
        added.rom_sample = rom_sample_of(unpacked);
    } else {
        rom = open_regular_for_reading(file);
        added.rom_sample = rom ? read_rom_sample(rom.get()) : std::vector<uint8_t>{};
    }
    const bool sound =
        has_rom_signature(added.rom_sample) && (turn.type != component::isa || isa_sum_is_zero(added.rom_sample));
    if (!sound) {
        console_warning(run.console, "CAUTION: " + file + " file is not BIOS ROM");
        return TurnOutcome::stop_failed;
    }
    if (turn.type != component::isa) {
        added.pci_device_ids =
            added.input_packed ? pci_device_ids_of(added.unpacked.data) : read_pci_device_ids(rom.get());
    }
    if (turn.type == component::vga) {
        const auto base_class =
            added.input_packed ? pci_base_class_of(added.unpacked.data) : read_pci_base_class(rom.get());
        if (base_class && *base_class != kDisplayClass) {
            console_warning(run.console, "WARNING: " + file + " is the ROM of a " + pci_class_text(*base_class) +
                                             ", not of a display controller; it is added as a VGA ROM all the same.");
        }
    }
    return std::nullopt;
}

// Prepares the file named after the option.
std::optional<TurnOutcome> prepare_named_file(RunState& run, TurnState& turn, AddedModule& added) {
    const std::string file(argument_at(run, turn.index + 1));
    FileHandle input = open_regular_for_reading(file);
    std::vector<uint8_t> head;
    if (input) head = read_head(input.get(), kInputHead);
    // A name that opens but cannot be read (a folder) is no file to add either.
    if (!input || std::ferror(input.get())) {
        console_warning(run.console, is_folder(file) ? file + " is a folder, not a file" : "Can't open " + file + " file\n");
        return TurnOutcome::stop_failed;
    }
    // A picture that no logo is made from fails as a file that cannot be read does.
    if (const auto format = picture_format(head); format && is_logo_segment(component_info(turn.type).segment)) {
        console_warning(run.console, picture_refusal(file, *format));
        return TurnOutcome::stop_failed;
    }
    if (turn.type == component::isa && !take_isa_address(run, turn)) return TurnOutcome::stop;
    const bool packed = is_member(head.data(), head.size());
    if (is_work_file(run, file, packed)) {
        console_warning(run.console, "Can't use " + file + " file: KESTO writes a work file of that name\n");
        return TurnOutcome::stop_failed;
    }
    if (packed) {
        added.input_packed = true;
        std::rewind(input.get());
        print_combine_line(run, file);
        added.source = std::move(input);
        added.prepared_name = file;
    } else {
        input.reset();
        if (auto ended = pack_named_file(run, turn, file, head)) return ended;
        if (!open_prepared_module(run, added)) return report_no_prepared_module(run, nullptr);
    }
    return check_option_rom(run, turn, added, file);
}

}  // namespace

std::optional<TurnOutcome> prepare_input(RunState& run, TurnState& turn, AddedModule& added) {
    if (turn.file_given) return prepare_named_file(run, turn, added);
    return prepare_default_source(run, turn, added);
}

}  // namespace kesto
