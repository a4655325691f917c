#include "driver/turn_loop.h"

#include "driver/load_address.h"
#include "driver/microcode_verbs.h"
#include "driver/module_verbs.h"
#include "driver/run_end.h"

namespace kesto {

namespace {

// Records a failure of the turn's type under /err.
void record_failure(RunState& run, ComponentType type) {
    if (run.err_mode && type >= 1 && type <= component::last) run.failure_mask |= uint64_t{1} << (type - 1);
}

// Says that the run ends at an argument that was not processed, nor anything after it.
void report_skipped_arguments(RunState& run, const std::string& what) {
    console_warning(run.console, "WARNING: " + what + "; it and the arguments after it were not processed.");
    run.arguments_skipped = true;
}

// Ends the run at a turn that must change an image the user may not write, or whose copy could not
// be made (the session said why); later turns are not processed, which /err reports with its exit
// code.
TurnOutcome refuse_image_change(RunState& run, ChangeRefusal refusal) {
    if (refusal == ChangeRefusal::not_writable)
        console_warning(run.console, run.image.image_name + " file can't be opened for writing");
    run.arguments_skipped = true;
    return TurnOutcome::stop_failed;
}

// Runs one turn from its option at turn.index; gives its outcome.
TurnOutcome run_turn(RunState& run, ImageSession& session, TurnState& turn, const Operations& operations,
                     RunRecord& record) {
    if (run.image.version_bits != kSupportedVersion) {
        console_warning(run.console, "WARNING: The BIOS is Not TOVAK BIOS 600 Ver.");
        record.stopped_at_version = true;
        return TurnOutcome::stop_failed;
    }
    const std::string option(argument_at(run, turn.index));
    if (const auto verb = module_verb(option)) {
        record.only_displays = false;
        return run_module_verb(run, session, turn, *verb, record.verb_failed,
                               [&run](ChangeRefusal refusal) { return refuse_image_change(run, refusal); });
    }
    if (const auto verb = microcode_verb(option)) {
        record.only_displays = false;
        return run_microcode_verb(run, session, turn, *verb, record.verb_failed,
                                  [&run](ChangeRefusal refusal) { return refuse_image_change(run, refusal); });
    }
    if (!set_load_address(run, turn)) {
        record.only_displays = false;
        if (turn.type == component::none) report_skipped_arguments(run, option + " is not an option");
        return TurnOutcome::stop;
    }
    const size_t after = turn.index + 1;
    const std::string_view next = argument_at(run, after);
    turn.file_given = after < run.args.size() && option_code(next) == component::none;

    if (equal_folded(next, "extract")) {
        record.only_displays = false;
        return operations.extract(run, turn);
    }
    if (turn.type == component::display && !turn.file_given) return operations.display(run, turn);
    record.only_displays = false;
    const bool release = equal_folded(next, "release");
    if (turn.type == component::display && !release) {
        report_skipped_arguments(run, option + " takes no file");
        return TurnOutcome::stop;
    }
    // Every turn from here on changes the image, so it works on the fresh copy.
    if (const ChangeRefusal refusal = prepare_image_change(run, session); refusal != ChangeRefusal::none) {
        return refuse_image_change(run, refusal);
    }
    if (release) return operations.release(run, turn);
    if (turn.type == component::btvga) {
        if (!turn.file_given) {
            console_warning(run.console, "");
            return TurnOutcome::next_failed;
        }
        return operations.boot_block_add(run, turn);
    }
    return operations.add(run, turn);
}

// Puts back what the current turn wrote to the image; gives false, after saying so, when some of
// it could not be put back: the image then matches neither the turn's start nor its end.
bool undo_turn(RunState& run, RunRecord& record) {
    std::FILE* stream = run.image.image_stream.get();
    if (!stream || undo_journal(stream, run.journal, run.image.image_handle.get())) return true;
    console_warning(run.console, run.image.image_name + " file can't be written; the turn can't be undone.");
    record.undo_failed = true;
    return false;
}

// Runs one turn; a member that cannot be taken or an image that cannot be written costs the turn,
// not the run. A fatal codec error goes on to the caller.
TurnOutcome run_turn_guarded(RunState& run, ImageSession& session, TurnState& turn, const Operations& operations,
                             RunRecord& record) {
    try {
        return run_turn(run, session, turn, operations, record);
    } catch (const RefusedMemberError& error) {
        // The message may name a member of the image.
        console_warning(run.console, console_name_text(run.console, error.what()));
    } catch (const ImageWriteError&) {
        if (undo_turn(run, record)) {
            console_warning(run.console, run.image.image_name + " file can't be written; the turn is undone.");
        }
    }
    return TurnOutcome::next_failed;
}

// Readies the journal for the turn: until a turn changes the image, the image itself holds what
// an undo puts back.
void start_journal(RunState& run, const ImageSession& session) {
    run.journal.entries.clear();
    run.journal.pristine = run.image_changed ? -1 : session.lock->descriptor.fd;
}

// Undoes a failed turn and records it; gives the outcome that the run goes on with.
TurnOutcome settle_turn(RunState& run, const TurnState& turn, RunRecord& record, TurnOutcome outcome) {
    if (outcome == TurnOutcome::next_failed || outcome == TurnOutcome::stop_failed) {
        // A refused turn leaves the image as it was before the turn.
        if (!undo_turn(run, record)) outcome = TurnOutcome::stop_failed;
        record_failure(run, turn.type);
    }
    // After a turn that could not be undone the image is in no known state: no further turn
    // works on it.
    if (record.undo_failed) outcome = TurnOutcome::stop_failed;
    if (outcome != TurnOutcome::next) record.turn_failed = true;
    if (!run.journal.entries.empty()) run.image_changed = true;
    return outcome;
}

// Gives the index of the option after the turn's own arguments.
size_t next_turn_index(const TurnState& turn) {
    size_t index = turn.index + (turn.file_given ? 2 : 1);
    if (turn.type == component::isa && turn.isa_address != 0) ++index;
    return index;
}

}  // namespace

std::optional<int> run_turns(RunState& run, ImageSession& session, const CommandLine& line,
                             const Operations& operations, RunRecord& record) {
    for (size_t index = line.first_option; index < run.args.size();) {
        TurnState turn;
        turn.index = index;
        turn.type = option_code(argument_at(run, index));
        start_journal(run, session);
        TurnOutcome outcome{};
        try {
            outcome = run_turn_guarded(run, session, turn, operations, record);
        } catch (const CodecError& error) {
            // A fatal codec error ends the run, but not with a half-done turn in the image.
            console_write(run.console, std::string(error.what()) + "\n");
            undo_turn(run, record);
            record.discard = line.flags.dry || line.flags.strict;
            end_run_after_fatal_error(run, session, record);
            return 1;
        }
        outcome = settle_turn(run, turn, record, outcome);
        if (outcome == TurnOutcome::stop || outcome == TurnOutcome::stop_failed) break;
        index = next_turn_index(turn);
    }
    return std::nullopt;
}

}  // namespace kesto
