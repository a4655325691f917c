#include "components/default_sources.h"

#include <algorithm>

#include "components/prepared_module.h"
#include "components/scratch_file.h"
#include "formats/exe_header.h"
#include "formats/logo_bitmap.h"
#include "platform/work_files.h"

namespace kesto {

namespace {

constexpr size_t kCopyBuffer = 0x8000;
constexpr size_t kBitmapHead = 32;
constexpr const char* kLogoDefault = "i:\\eprom\\R4ODID.BMP";
constexpr const char* kVsaDefault = "i:\\eprom\\vsa66.bin";
constexpr const char* kAcpiProgram = "ACPITBL.EXE";
constexpr const char* kDsdt = "DSDT.AML";
constexpr const char* kSmiSource = "SMI.BIN";

// Packs source into the prepared module and opens it; the "Combine" line names combine_name.
// Without a prepared module, says so with missing_source (or the warning's closing alone).
std::optional<TurnOutcome> pack_default(RunState& run, AddedModule& added, const PackSource& source,
                                        const std::string& combine_name, const char* missing_source,
                                        const std::string& display_name = "") {
    if (!pack_into_prepared_module(run, source, display_name) || !open_prepared_module(run, added)) {
        return report_no_prepared_module(run, missing_source);
    }
    print_combine_line(run, combine_name);
    return std::nullopt;
}

// Takes a default source that must already be a packed member, unchanged, as the prepared module.
std::optional<TurnOutcome> take_packed_default(RunState& run, AddedModule& added, const char* path) {
    added.source = open_regular_for_reading(path);
    if (!added.source) return report_no_prepared_module(run, path);
    added.prepared_name = path;
    print_combine_line(run, path);
    return std::nullopt;
}

// Opens a default DOS program and reads its head; gives nothing, after saying why, when there is
// no program to take an image from.
std::optional<std::vector<uint8_t>> read_default_program(RunState& run, const char* program_name, FileHandle& program) {
    program = open_regular_for_reading(program_name);
    if (!program) {
        console_printf(run.console, "%s file open error !!!\n", program_name);
        return std::nullopt;
    }
    std::vector<uint8_t> head = read_head(program.get(), kCopyBuffer);
    if (head.empty()) return std::nullopt;
    return head;
}

// Turns a default DOS program into its .BIN (the stripped image; empty when the program is no
// MZ file) and packs it; the EPA pattern is converted first when the image is a bitmap.
std::optional<TurnOutcome> prepare_program_default(RunState& run, TurnState& turn, AddedModule& added,
                                                   const char* program_name, const char* image_name) {
    FileHandle program;
    const auto head = read_default_program(run, program_name, program);
    if (!head) return report_no_prepared_module(run, nullptr);
    {
        FileHandle image = run.work.create(image_name);
        if (!image) return report_no_prepared_module(run, nullptr);
        if (is_dos_program(*head) && !strip_exe_header(program.get(), image.get())) {
            return report_no_prepared_module(run, nullptr);
        }
    }
    program.reset();
    if (turn.type == component::epa) {
        const FileHandle image = run.work.open(image_name);
        if (image && is_bitmap(read_head(image.get(), kBitmapHead))) {
            ScratchFile target(run.work, work_file::kConvertedBitmap);
            const ConversionResult converted =
                target.file() ? convert_logo_bitmap(ConversionFile{image_name, image.get()}, target.as_target())
                              : *target.refusal();
            if (!converted.ok) {
                console_warning(run.console, converted.problem);
                return TurnOutcome::next_failed;
            }
            show_conversion_notice(run.console, converted);
            return pack_default(run, added, {target.name(), true}, image_name, nullptr, work_file::kConvertedBitmap);
        }
    }
    return pack_default(run, added, {image_name, true}, image_name, nullptr, image_name);
}

// Gives where the ACPI tables are: the ones an earlier turn of the run made up, or those of the
// current folder.
PackSource current_acpi_tables(const RunState& run) {
    return {work_file::kAcpiTables, run.work.has(work_file::kAcpiTables)};
}

// Copies the ACPI tables of the current folder into the work folder; gives whether they were
// copied whole (else no copy is left).
bool copy_current_acpi_tables(RunState& run) {
    const FileHandle current = open_for_reading(work_file::kAcpiTables);
    FileHandle copy = current ? run.work.create(work_file::kAcpiTables) : nullptr;
    if (!copy) return false;
    const bool copied = copy_range(current.get(), 0, UINT64_MAX, copy.get());
    if (close_checked(std::move(copy)) && copied) return true;
    run.work.drop(work_file::kAcpiTables);
    return false;
}

// Appends "DSDT.AML" to the ACPI tables in "ACPITBL.BIN", within one 32 KB buffer: what does not
// fit is cut, and the user is told. Gives false, after saying so, when the tables could not be
// written back: packing them would add a short table.
bool append_dsdt(RunState& run) {
    FileHandle tables = run.work.open(work_file::kAcpiTables, true);
    if (!tables) return true;
    std::vector<uint8_t> buffer(kCopyBuffer);
    const size_t held = read_at(tables.get(), 0, buffer.data(), buffer.size());
    if (held == 0) return true;
    size_t total = held;
    bool cut = false;
    if (FileHandle dsdt = open_regular_for_reading(kDsdt)) {
        total += read_at(dsdt.get(), 0, buffer.data() + held, buffer.size() - held);
        uint8_t more = 0;
        cut = std::fread(&more, 1, 1, dsdt.get()) == 1;
    }
    const bool written = write_at(tables.get(), 0, buffer.data(), total);
    if (!close_checked(std::move(tables)) || !written) {
        console_warning(run.console, std::string("Can't write ") + work_file::kAcpiTables + " file; " + kDsdt +
                                         " can't be appended.");
        return false;
    }
    if (cut) {
        console_warning(run.console, "WARNING : DSDT.AML is cut at 32768 bytes.");
    }
    return true;
}

// The ACPI tables: the image of "ACPITBL.EXE" (when it is an MZ program) with "DSDT.AML" behind it.
std::optional<TurnOutcome> prepare_acpi_tables(RunState& run, AddedModule& added) {
    FileHandle program;
    const auto head = read_default_program(run, kAcpiProgram, program);
    if (!head) return report_no_prepared_module(run, nullptr);
    // The tables are made up in the work folder: from the program's image, or from the tables that
    // the current folder holds, which the run replaces only at its end.
    if (is_dos_program(*head)) {
        FileHandle tables = run.work.create(work_file::kAcpiTables);
        if (!tables || !strip_exe_header(program.get(), tables.get())) return report_no_prepared_module(run, nullptr);
    } else if (!current_acpi_tables(run).work_file && file_exists(work_file::kAcpiTables) &&
               !copy_current_acpi_tables(run)) {
        return report_no_prepared_module(run, nullptr);
    }
    program.reset();
    if (!append_dsdt(run)) return TurnOutcome::next_failed;
    return pack_default(run, added, {work_file::kAcpiTables, true}, work_file::kAcpiTables, nullptr,
                        work_file::kAcpiTables);
}

}  // namespace

std::optional<TurnOutcome> prepare_default_source(RunState& run, TurnState& turn, AddedModule& added) {
    switch (turn.type) {
        case component::logo:
            return take_packed_default(run, added, kLogoDefault);
        case component::vsa:
            return take_packed_default(run, added, kVsaDefault);
        case component::cpucode:
            return prepare_program_default(run, turn, added, "CPUCODE.EXE", work_file::kCpuCodeImage);
        case component::epa:
            return prepare_program_default(run, turn, added, "TOVAKEPA.EXE", work_file::kEpaImage);
        case component::hpc:
            return prepare_program_default(run, turn, added, "HPM.EXE", work_file::kHpcImage);
        case component::acpi:
            return pack_default(run, added, current_acpi_tables(run), work_file::kAcpiTables, work_file::kAcpiTables,
                                work_file::kAcpiTables);
        case component::acpitbl:
            return prepare_acpi_tables(run, added);
        case component::hpm:
            if (!open_regular_for_reading(kSmiSource)) return report_no_prepared_module(run, kSmiSource);
            return pack_default(run, added, {kSmiSource}, kSmiSource, kSmiSource);
        default:
            return report_no_prepared_module(run, nullptr);
    }
}

}  // namespace kesto
