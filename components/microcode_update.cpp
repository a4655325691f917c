/*
 * Turns an image report into a list of units that can be merged, and writes a merged list back as
 * one module. Gathering stops at the first fault and leaves a problem text, so that text has to be
 * looked at before the units are used. The merge comes between the two halves, with checks for too
 * many units and for a merge that changes nothing. Writing sends the units through a scratch file
 * and the packer to the add path, or takes the old modules out when no unit is left. The listing
 * reads the report alone and shows faulty units too.
 */
#include "components/microcode_update.h"

#include <algorithm>
#include <cstdio>

#include "components/component_insertion.h"
#include "components/microcode_table.h"
#include "components/prepared_module.h"
#include "components/scratch_file.h"
#include "image/module_chain.h"
#include "platform/files.h"

namespace kesto {

namespace {

// The name a new micro code module is stored under, when the image's own cannot be kept.
constexpr char kDefaultModuleName[] = "CPUCODE.BIN";
// The merged units, written for the packer.
constexpr char kMergedUnits[] = "CPU_FILE.STV";

// Sixteen hexadecimal digits, the h and the closing zero take 18 bytes, so no offset is cut.
std::string offset_text(int64_t offset) {
    char text[24];
    std::snprintf(text, sizeof text, "%08llXh", static_cast<unsigned long long>(offset));
    return text;
}

// Whether a stored name may be shown and stored again: printable ASCII without a folder.
bool plain_stored_name(const std::string& name) {
    // Spaces are refused as well. Bytes from 0x80 up fail whether char is signed or not, being
    // either negative or above 0x7F.
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return c > 0x20 && c < 0x7F && c != '/' && c != '\\';
    });
}

// Gives the problem of a micro code module whose units cannot be merged, or nothing.
std::optional<std::string> module_problem(const ModuleReport& module) {
    const std::string which = "the micro code module (module " + std::to_string(module.index) + ")";
    if (!module.faults.empty()) return which + " is damaged (" + printable_bytes(module.faults.front()) + ")";
    // 6144 bytes are three units and pass; 5000 bytes leave 904 over, which belong to no unit that
    // a merge could carry along.
    if (module.unpacked_size % kMicrocodeUnit != 0) {
        return which + " holds " + std::to_string(module.unpacked_size) + " bytes, no whole number of 2048-byte units";
    }
    return std::nullopt;
}

MicrocodeUnit unit_of(const MicrocodeUnitReport& unit) {
    return {unit.bytes, unit.header, static_cast<size_t>(unit.offset), std::nullopt};
}

// Takes out every micro code module, the last first, so that the offsets of the others hold.
TurnOutcome remove_microcode_modules(RunState& run, const ImageReport& report, const ImageMicrocode& image) {
    for (auto index = image.modules.rbegin(); index != image.modules.rend(); ++index) {
        // The stored indices are used as positions here, so a module's index in the report must
        // equal its place in report.modules.
        const ModuleReport& module = report.modules[*index];
        // remove_module looks for obstacles before it moves anything, so a refused module is still
        // in place; the micro code modules behind it are already out by then.
        if (const auto refusal = remove_module(run.image.image_stream.get(), run.journal, module.offset, module.extent,
                                               run.image.area_end, run.work_buffer)) {
            report_removal_refusal(run.console, run.image.image_name, *refusal);
            return TurnOutcome::next_failed;
        }
    }
    console_write(run.console, "No micro code unit is left: the CPU micro code module is released\n");
    return TurnOutcome::next;
}

const char* verdict(const MicrocodeUnitReport& unit) {
    switch (unit.fault) {
        case MicrocodeFault::none: return "ok";
        case MicrocodeFault::short_header:
        case MicrocodeFault::short_unit: return "cut short";
        case MicrocodeFault::header_version: return "bad version";
        case MicrocodeFault::loader_revision: return "bad loader";
        case MicrocodeFault::sizes: return "bad sizes";
        case MicrocodeFault::unit_size: return "not 2048";
        case MicrocodeFault::empty_field: return "empty field";
        case MicrocodeFault::sum: return "bad sum";
        case MicrocodeFault::extended_table: return "bad ext table";
    }
    // Reached only by a value that no case names; the listing then leaves the column empty.
    return "";
}

}  // namespace

ImageMicrocode image_microcode(const ImageReport& report) {
    ImageMicrocode image;
    for (const ModuleReport& module : report.modules) {
        // Module 0 is passed over even when its load segment is the micro code one; its units are
        // skipped further down by the same rule.
        if (module.index == 0 || module.load_segment != kMicrocodeSegment) continue;
        if (auto problem = module_problem(module)) {
            // No units have been gathered at this point, so an empty list together with a problem
            // does not mean an image without micro code.
            image.problem = *problem;
            return image;
        }
        image.modules.push_back(module.index);
        // The first micro code module with a plain name decides; names of later ones are not
        // looked at.
        if (image.module_name.empty() && plain_stored_name(module.stored_name)) image.module_name = module.stored_name;
    }
    if (image.module_name.empty()) image.module_name = kDefaultModuleName;
    for (const MicrocodeUnitReport& unit : report.microcode) {
        if (!unit.module_index) {
            // A boot block unit that fails these checks is left out of the rows and raises no
            // problem, since the merge never rewrites the boot block.
            if (unit.fields_present && unit.sum_holds) {
                image.boot_block_rows.push_back({UnitFate::boot_block, unit.header, {}});
            }
            continue;
        }
        // The system BIOS module is never replaced, whatever load address it claims.
        if (*unit.module_index == 0) continue;
        // One faulty unit stops the whole merge. The new module is built from the gathered units
        // alone, so passing over this one would drop it from the image without a word.
        if (unit.fault != MicrocodeFault::none) {
            image.problem = "the unit at offset " + offset_text(unit.offset) + " of the micro code module (module " +
                            std::to_string(*unit.module_index) + ") " +
                            microcode_fault_text(unit.fault, unit.bytes.data(), unit.bytes.size()) +
                            "; /cpucode replaces the whole module";
            return image;
        }
        image.units.push_back(unit_of(unit));
    }
    return image;
}

MicrocodeFileUnits read_microcode_source(const std::string& path) {
    const FileHandle file = open_regular_for_reading(path);
    // A file that could not be opened gives no length either, so both cases end in the same
    // message.
    const auto length = file ? file_length(file.get()) : std::nullopt;
    if (!length) return {{}, "can't be read"};
    // Tested before the buffer is allocated, which bounds the memory taken; a file of exactly 64
    // MB still passes.
    if (static_cast<uint64_t>(*length) > kLargestMicrocodeFile) return {{}, "is larger than 64 MB"};
    std::vector<uint8_t> bytes(static_cast<size_t>(*length));
    // A file that became shorter after its length was taken is refused here, instead of being
    // parsed with zero bytes at its end.
    if (read_at(file.get(), 0, bytes.data(), bytes.size()) != bytes.size()) return {{}, "can't be read"};
    return read_microcode_file(bytes);
}

std::optional<std::string> microcode_limit_problem(const MicrocodeMerge& merge) {
    // 31 units of 2048 bytes make 63,488 bytes; a 32nd would reach 65,536 and no longer stay under
    // 64 KB. For 33 units the text says 2 units too many.
    if (merge.units.size() <= kMostMicrocodeUnits) return std::nullopt;
    const size_t over = merge.units.size() - kMostMicrocodeUnits;
    return "the micro code module would hold " + std::to_string(merge.units.size()) + " units, " +
           std::to_string(over) + (over == 1 ? " unit" : " units") + " too many (at most 31, under 64 KB)";
}

bool merge_changes_module(const MicrocodeMerge& merge) {
    // Rows that are kept or kept out do not count, so a file without any newer unit gives false.
    // An equal revision merged by force has the fate replaced and gives true.
    return std::any_of(merge.rows.begin(), merge.rows.end(), [](const UnitRow& row) {
        return row.fate == UnitFate::added || row.fate == UnitFate::replaced || row.fate == UnitFate::downgraded ||
               row.fate == UnitFate::removed;
    });
}

TurnOutcome write_microcode_module(RunState& run, TurnState& turn, const ImageReport& report,
                                   const ImageMicrocode& image, const MicrocodeMerge& merge) {
    if (merge.units.empty()) return remove_microcode_modules(run, report, image);
    ScratchFile merged(run.work, kMergedUnits);
    // Each later step asks this flag first, so nothing is written after a failure. It also keeps a
    // null stream from fflush, which would then flush every open output stream.
    bool written = merged.file() != nullptr;
    for (const MicrocodeUnit& unit : merge.units) {
        written = written && std::fwrite(unit.bytes.data(), 1, unit.bytes.size(), merged.file()) == unit.bytes.size();
    }
    // The packer is given the file by name while it is still open here, so the buffered bytes must
    // reach it first.
    written = written && std::fflush(merged.file()) == 0;
    if (!written) {
        console_warning(run.console, std::string("WARNING : ") + kMergedUnits + " can't be written.");
        return TurnOutcome::next_failed;
    }
    // The module is added as /cpucode adds one, at the address the kinds table gives it.
    turn.type = component::cpucode;
    // This and the next line overwrite values of the turn and the run, so a caller can't count on
    // the earlier ones afterwards.
    turn.load_address_value = component_info(turn.type).segment;
    run.load_address_text = component_info(turn.type).address_text;
    AddedModule added;
    // The order matters: the prepared module is opened only after packing has succeeded, and a
    // failure of either ends in the same report.
    if (!pack_into_prepared_module(run, {merged.name(), true}, image.module_name) || !open_prepared_module(run, added)) {
        return report_no_prepared_module(run, nullptr);
    }
    return insert_module(run, turn, added);
}

void print_microcode_listing(Console& console, const ImageReport& report) {
    console_write(console, "Micro code units of " + console_name_text(console, report.image_name) + "\n");
    console_write(console, " Where      Offset   Signature Flags    Revision Date       Size Check\n");
    size_t in_modules = 0;
    for (const MicrocodeUnitReport& unit : report.microcode) {
        const std::string where = unit.module_index ? "module " + std::to_string(*unit.module_index) : "boot block";
        // Units without a module index are the boot block's, which the closing line gets by
        // subtraction: 14 units with 12 counted here leave 2.
        if (unit.module_index) ++in_modules;
        console_printf(console, " %-10s %08llX %08X  %08X %08X %s %4u %s\n", where.c_str(),
                       static_cast<unsigned long long>(unit.offset), unit.signature, unit.header.platform_flags, unit.revision,
                       microcode_date_text(unit.header.date).c_str(), unit.header.total_size, verdict(unit));
    }
    console_printf(console, "Units: %zu in the CPU micro code module, %zu in the boot block\n", in_modules,
                   report.microcode.size() - in_modules);
}

}  // namespace kesto
