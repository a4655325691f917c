/*
 * Carries out the two turns that name a module by ID. The words after the verb are read first,
 * then the image is reported on and the ID matched against that report. The picked entry's offset
 * and extent drive either an unpacking, which only reads the image, or a removal, which first
 * needs the session to ready the image for change. Failures found here set verb_failed and give
 * next_failed, while a refused image change takes its outcome from the caller's callback.
 */
#include "driver/module_verbs.h"

#include <algorithm>

#include "codec/module_codec.h"
#include "codec/unpack_sink.h"
#include "image/module_chain.h"
#include "components/module_pick.h"
#include "components/release_extract.h"
#include "platform/files.h"
#include "platform/path_kind.h"
#include "platform/work_files.h"

namespace kesto {

namespace {

// The turn and the scan of the arguments compare with this same word, so messages leave standard
// output whenever a component goes there.
constexpr std::string_view kStandardOutput = "-";

// Says on standard error why the verb failed; gives the turn's outcome.
TurnOutcome fail(RunState& run, bool& verb_failed, const std::string& why) {
    console_write_error(run.console, "kesto: " + why + "\n");
    verb_failed = true;
    // next_failed has the driver undo the turn's writes and go on with the next turn.
    return TurnOutcome::next_failed;
}

// Gives how the module is named in the turn's result line: "Module 4 (pci-b, pxe-e1000.rom)".
std::string module_title(const RunState& run, const ModuleReport& module) {
    return "Module " + std::to_string(module.index) + " (" + module_word(module) + ", " +
           console_name_text(run.console, module.stored_name) + ")";
}

// Gives the module's component, unpacked in memory; nothing after saying why it cannot be had.
std::optional<std::vector<uint8_t>> unpack_picked(RunState& run, const ModuleReport& module, bool& verb_failed) {
    const std::string word = module_word(module);
    if (!module.faults.empty()) {
        std::string faults;
        // The separator precedes each fault but the first: faults a and b read "a; b".
        for (const std::string& fault : module.faults) faults += (faults.empty() ? "" : "; ") + fault;
        fail(run, verb_failed, "module " + word + " is damaged (" + printable_bytes(faults) +
                                   "); /extractall writes it as far as it unpacks");
        return std::nullopt;
    }
    std::vector<uint8_t> member;
    read_member_bytes(run.image.image_stream.get(), module.offset, module.extent, member);
    MemoryUnpack unpacked = unpack_member_in_memory(run.codec, member.data(), member.size());
    // Data that unpacks but misses its checksum is refused too, so /get hands out no doubtful
    // bytes.
    if (!unpacked.ok() || !unpacked.crc_matches) {
        fail(run, verb_failed, "module " + word + " can't be unpacked");
        return std::nullopt;
    }
    return std::move(unpacked.data);
}

// Whether writing target would touch the image or a file named elsewhere on the command line.
bool names_a_file_of_the_run(const RunState& run, const std::string& target, size_t target_index) {
    ProtectedFiles others;
    protect_file(others, run.image.image_name);
    // The target's own argument is left out, or it would be protected against itself; the same
    // name given a second time still counts.
    for (size_t index = 1; index < run.args.size(); ++index) {
        if (index != target_index) protect_file(others, run.args[index]);
    }
    return is_protected(others, target);
}

// Writes the component to target through a work file that takes target's name once it is whole:
// a link standing there is replaced, never written through, and a write that fails leaves what
// stood there. Gives whether target holds it; a dry run writes nothing.
bool write_component_file(RunState& run, const std::vector<uint8_t>& data, const std::string& target, bool& verb_failed) {
    using work_file::kUnpacked;
    FileHandle out = run.work.create_left_behind(kUnpacked);
    const bool written = out && std::fwrite(data.data(), 1, data.size(), out.get()) == data.size();
    // The close comes first in the condition, so it also happens after a short write and before
    // the file is dropped.
    if (!close_checked(std::move(out)) || !written) {
        run.work.drop(kUnpacked);
        fail(run, verb_failed, std::string("can't write ") + kUnpacked + "; nothing is extracted");
        return false;
    }
    // A dry run tests the unpacking and the work file, but does not try the target.
    if (run.dry_run) {
        run.work.drop(kUnpacked);
        return true;
    }
    if (!run.work.move_out(kUnpacked, target)) {
        fail(run, verb_failed, "can't create " + printable_bytes(target) + "; the extracted data stays in " + kUnpacked);
        return false;
    }
    return true;
}

// Settles and checks the target before unpacking, so a name that can't be used leaves no file
// behind.
TurnOutcome get_module(RunState& run, const TurnState& turn, const ModuleReport& module, bool& verb_failed) {
    std::string target = turn.file_given ? run.args[turn.index + 1] : default_extract_name(module.stored_name);
    if (!turn.file_given && !names_plain_file(target)) {
        return fail(run, verb_failed, "the stored name of module " + module_word(module) +
                                          " names no file; name one after the ID");
    }
    if (target != kStandardOutput) {
        if (is_folder(target)) return fail(run, verb_failed, printable_bytes(target) + " is a folder, not a file");
        // Index 0 leaves out nothing, since the scan starts at 1; it stands for a target taken
        // from the stored name.
        if (names_a_file_of_the_run(run, target, turn.file_given ? turn.index + 1 : 0)) {
            return fail(run, verb_failed, printable_bytes(target) + " is the image or a file named on the command line; it is not replaced");
        }
    }
    const auto data = unpack_picked(run, module, verb_failed);
    if (!data) return TurnOutcome::next_failed;
    if (target == kStandardOutput) {
        if (!run.dry_run && run.data_out) {
            const bool written = std::fwrite(data->data(), 1, data->size(), run.data_out) == data->size();
            // Buffered output may fail only at the flush, so both results count.
            if (std::fflush(run.data_out) != 0 || !written) return fail(run, verb_failed, "can't write to standard output");
        }
        console_write(run.console, module_title(run, module) + " is written to standard output\n");
        return TurnOutcome::next;
    }
    if (!write_component_file(run, *data, target, verb_failed)) return TurnOutcome::next_failed;
    console_write(run.console, module_title(run, module) + " is extracted to " + console_name_text(run.console, target) + "\n");
    return TurnOutcome::next;
}

TurnOutcome drop_module(RunState& run, ImageSession& session, const ModuleReport& module, bool& verb_failed,
                        const std::function<TurnOutcome(ChangeRefusal)>& refuse_write) {
    if (module.index == 0) return fail(run, verb_failed, "the system BIOS module is not dropped");
    // This must come before the removal: the stream is fetched only afterwards, when it reads the
    // copy that may be changed.
    if (const ChangeRefusal refusal = prepare_image_change(run, session); refusal != ChangeRefusal::none) {
        return refuse_write(refusal);
    }
    // The copy holds the image's bytes, so the module stands where the report found it.
    const auto refusal = remove_module(run.image.image_stream.get(), run.journal, module.offset, module.extent,
                                       run.image.area_end, run.work_buffer);
    // A value here means that nothing was removed; the report call prints the reason, so fail is
    // not used.
    if (refusal) {
        report_removal_refusal(run.console, run.image.image_name, *refusal);
        verb_failed = true;
        return TurnOutcome::next_failed;
    }
    console_write(run.console, module_title(run, module) + " is released\n");
    return TurnOutcome::next;
}

}  // namespace

// Leaves turn.index and file_given so that the driver finds the next turn: with /get at 2, the ID
// at 3 and a file at 4, index becomes 3 and the driver adds 2, giving 5.
TurnOutcome run_module_verb(RunState& run, ImageSession& session, TurnState& turn, ModuleVerb verb, bool& verb_failed,
                            const std::function<TurnOutcome(ChangeRefusal)>& refuse_write) {
    const std::string_view word = verb == ModuleVerb::get ? "/get" : "/drop";
    const size_t id_index = turn.index + 1;
    // A command word in the ID's place counts as a missing ID and stays unconsumed, so "/get /drop
    // 4" fails the first verb and still runs the second.
    if (id_index >= run.args.size() || is_command_word(run.args[id_index])) {
        turn.file_given = false;
        return fail(run, verb_failed, std::string(word) + " needs a module: its number as /d shows it, or its kind (vga-2, pci-b, logo)");
    }
    turn.index = id_index;
    const size_t file_index = id_index + 1;
    turn.file_given = verb == ModuleVerb::get && file_index < run.args.size() && !is_command_word(run.args[file_index]);

    // Gathered anew for each turn, because an earlier turn may have moved or renumbered modules.
    const ImageReport report = gather_image_report(run);
    const ModulePick pick = pick_module(report, run.args[id_index]);
    if (!pick.module) return fail(run, verb_failed, pick.problem);
    if (verb == ModuleVerb::get) return get_module(run, turn, *pick.module, verb_failed);
    return drop_module(run, session, *pick.module, verb_failed, refuse_write);
}

bool writes_module_to_standard_output(const std::vector<std::string>& args) {
    // Adding to index, not subtracting from size(), keeps short lists from wrapping around. With
    // five arguments ending in "/get 4 -", index 2 matches as 2 + 2 < 5.
    for (size_t index = 1; index + 2 < args.size(); ++index) {
        if (module_verb(args[index]) == ModuleVerb::get && args[index + 2] == kStandardOutput) return true;
    }
    return false;
}

}  // namespace kesto
