/*
 * Runs the turns that merge micro code units into an image or take them out. The argument is read,
 * the new set of units is computed from a report of the image and listed, and the image is made
 * ready for writing after every check has passed. A turn that fails a check or changes no unit
 * therefore costs no copy.
 */
#include "driver/microcode_verbs.h"

#include "components/image_report.h"
#include "components/microcode_update.h"

namespace kesto {

namespace {

// Says on standard error why the verb failed and that nothing changed; gives the turn's outcome.
TurnOutcome fail(RunState& run, bool& verb_failed, const std::string& why) {
    console_write_error(run.console, "kesto: " + why + "; no micro code is changed\n");
    verb_failed = true;
    return TurnOutcome::next_failed;
}

std::string_view verb_word(MicrocodeVerb verb) {
    switch (verb) {
        case MicrocodeVerb::merge: return "/ucode";
        case MicrocodeVerb::force: return "/ucodeforce";
        case MicrocodeVerb::remove: return "/ucodedel";
    }
    return {};
}

// Gives the merge that the verb asks for with its argument, or says why there is none.
std::optional<MicrocodeMerge> merge_for(RunState& run, MicrocodeVerb verb, const std::string& argument,
                                        const ImageMicrocode& image, bool& verb_failed) {
    const std::string shown = console_name_text(run.console, argument);
    // Removal reads the argument as a signature with optional flags, the two merging verbs read it
    // as the name of a file.
    if (verb == MicrocodeVerb::remove) {
        const auto selector = read_unit_selector(argument);
        if (!selector) {
            fail(run, verb_failed, shown + " is no SIGNATURE[,FLAGS] in hexadecimal");
            return std::nullopt;
        }
        MicrocodeMerge merge = remove_microcode(image.units, selector->signature, selector->flags);
        // An unchanged count shows that nothing matched: of 5 units, 3 left is a removal, 5 left
        // is a failure.
        if (merge.units.size() == image.units.size()) {
            fail(run, verb_failed, "the CPU micro code module holds no unit of " + shown);
            return std::nullopt;
        }
        return merge;
    }
    const MicrocodeFileUnits read = read_microcode_source(argument);
    if (!read.problem.empty()) {
        fail(run, verb_failed, shown + ": " + read.problem);
        return std::nullopt;
    }
    return merge_microcode(image.units, read.units, verb == MicrocodeVerb::force);
}

}  // namespace

// Sets verb_failed on failure and never clears it, so a failure of an earlier verb stays recorded.
TurnOutcome run_microcode_verb(RunState& run, ImageSession& session, TurnState& turn, MicrocodeVerb verb,
                               bool& verb_failed, const std::function<TurnOutcome(ChangeRefusal)>& refuse_write) {
    const size_t argument_index = turn.index + 1;
    turn.file_given = false;
    // A command word is not taken as the argument, and turn.index stays put: in "/ucode /logo" the
    // first turn fails and /logo is still there for the next.
    if (argument_index >= run.args.size() || is_command_word(run.args[argument_index])) {
        const char* needs = verb == MicrocodeVerb::remove ? " needs a processor signature: SIGNATURE[,FLAGS] in hexadecimal"
                                                          : " needs a file of micro code updates";
        return fail(run, verb_failed, std::string(verb_word(verb)) + needs);
    }
    turn.index = argument_index;
    const std::string& argument = run.args[argument_index];

    const ImageReport report = gather_image_report(run);
    const ImageMicrocode image = image_microcode(report);
    if (!image.problem.empty()) return fail(run, verb_failed, image.problem);
    const std::optional<MicrocodeMerge> merge = merge_for(run, verb, argument, image, verb_failed);
    // merge_for has already said why and set verb_failed; calling fail again would print a second
    // message.
    if (!merge) return TurnOutcome::next_failed;
    if (const auto problem = microcode_limit_problem(*merge)) return fail(run, verb_failed, *problem);

    console_write(run.console, "Micro code of " + console_name_text(run.console, run.image.image_name) + " with " +
                                   std::string(verb_word(verb)) + " " + console_name_text(run.console, argument) + ":\n");
    std::vector<UnitRow> rows = merge->rows;
    // The boot block's rows are added to a copy for the listing; the merge that gets written is
    // untouched by them.
    rows.insert(rows.end(), image.boot_block_rows.begin(), image.boot_block_rows.end());
    print_unit_rows(run.console, rows);
    if (!merge_changes_module(*merge)) {
        console_write(run.console, "No unit is changed; the image is left as it was\n");
        return TurnOutcome::next;
    }
    // The handles move to the copy here, after the report was gathered from the image. What a
    // refusal means for the turn is left to the caller's refuse_write.
    if (const ChangeRefusal refusal = prepare_image_change(run, session); refusal != ChangeRefusal::none) {
        return refuse_write(refusal);
    }
    const TurnOutcome outcome = write_microcode_module(run, turn, report, image, *merge);
    if (outcome != TurnOutcome::next) verb_failed = true;
    return outcome;
}

}  // namespace kesto
