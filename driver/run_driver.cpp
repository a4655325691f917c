#include "driver/run_driver.h"

#include <optional>

#include "driver/image_session.h"
#include "driver/inspection.h"
#include "driver/help_page.h"
#include "driver/load_address.h"
#include "driver/microcode_verbs.h"
#include "driver/module_verbs.h"
#include "driver/usage_screen.h"
#include "platform/work_files.h"

namespace kesto {

namespace {

// Records a failure of the turn's type under /err.
void record_failure(RunState& run, ComponentType type) {
    if (run.err_mode && type >= 1 && type <= component::last) run.failure_mask |= uint64_t{1} << (type - 1);
}

// Whether the kind may stand alone, with its default source, on a short command line.
bool accepted_alone(ComponentType type) {
    switch (type) {
        case component::logo:
        case component::display:
        case component::cpucode:
        case component::epa:
        case component::acpi:
        case component::acpitbl:
        case component::hpm:
        case component::hpc:
            return true;
        default:
            return false;
    }
}

// What the command line asks for: the image, where the first option stands, and the flags.
struct CommandLine {
    std::string image_name;
    size_t first_option = 1;
    RunFlags flags;
};

enum class Settled { go, usage, no_image_name };

// Gathers the flags that stand from index on; gives the index of the first word that is none. A
// flag given twice ends the gathering, as a second /err always did. extra counts the flags beside
// /err, which the rules on short command lines do not see.
size_t gather_flags(const std::vector<std::string>& args, size_t index, RunFlags& flags, size_t& extra) {
    for (; index < args.size(); ++index) {
        const auto flag = run_flag(args[index]);
        if (!flag || has_flag(flags, *flag)) break;
        set_flag(flags, *flag);
        if (*flag != RunFlag::err) ++extra;
    }
    return index;
}

// Whether the word may start the first turn of a command line of `counted` words; a short line
// takes only the kinds that may stand alone, and a verb needs its ID.
bool takes_first_turn(std::string_view word, bool short_line, bool bare_boot_vga_too) {
    if (module_verb(word) || microcode_verb(word)) return !short_line;
    const ComponentType type = option_code(word);
    if (type == component::none) return false;
    return !short_line || accepted_alone(type) || (bare_boot_vga_too && type == component::btvga);
}

// Settles the image name, the first option and the flags; says when the command line cannot be
// taken. Nothing is printed here: the banner comes first, unless /quiet drops it.
Settled settle_command_line(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                            CommandLine& line) {
    const size_t count = args.size();
    const auto word_at = [&args](size_t index) { return index < args.size() ? std::string_view(args[index]) : std::string_view(); };
    size_t extra = 0;
    line.first_option = gather_flags(args, 1, line.flags, extra);
    const bool leading_flags = line.first_option > 1;
    bool takes = takes_first_turn(word_at(line.first_option), count - extra < 3, true);
    if (takes) {
        const auto name = image_name_from_environment(environment);
        if (!name) return Settled::no_image_name;
        line.image_name = *name;
    } else {
        line.image_name = std::string(word_at(1));
        line.first_option = 2;
        // Flags may also follow the image name; they are not counted among the turns' arguments.
        // After flags that came first, the image name stands where an option must.
        if (!leading_flags) line.first_option = gather_flags(args, 2, line.flags, extra);
        takes = takes_first_turn(word_at(line.first_option), count - (line.first_option - 2) < 4, false);
    }
    // /d as the first option must be the last argument.
    if (option_code(word_at(line.first_option)) == component::display && line.first_option + 1 < count) takes = false;
    return takes ? Settled::go : Settled::usage;
}

// Gives the word that a command line shown the usage screen has where an option was looked for, when
// it reads like an option the tool does not know; empty when there is none.
std::string unknown_option_word(const std::vector<std::string>& args, const CommandLine& line) {
    for (const size_t index : {line.first_option, size_t{1}}) {
        if (index >= args.size()) continue;
        const std::string& word = args[index];
        if (looks_like_option(word) && !is_command_word(word) && !info_request(word)) return word;
    }
    return {};
}

// Prints the usage screen, naming on standard error first the word that is no option.
void show_usage(RunState& run, const CommandLine& line) {
    const std::string unknown = unknown_option_word(run.args, line);
    if (!unknown.empty()) {
        console_write_error(run.console, "kesto: " + console_name_text(run.console, unknown) +
                                             " is not an option; kesto --help lists them\n");
    }
    print_usage_screen(run.console, argument_at(run, 0));
}

// Under /quiet, keeps the packer's progress dots off standard error for the length of the run; its
// other messages stay.
class QuietProgress {
public:
    QuietProgress(Codec& codec, bool quiet) : codec_(codec), kept_(codec_output(codec).to_stderr) {
        if (!quiet) return;
        codec_output(codec).to_stderr = [kept = kept_](std::string_view text) {
            if (text != ".") kept(text);
        };
    }
    ~QuietProgress() { codec_output(codec_).to_stderr = kept_; }
    QuietProgress(const QuietProgress&) = delete;
    QuietProgress& operator=(const QuietProgress&) = delete;

private:
    Codec& codec_;
    std::function<void(std::string_view)> kept_;
};

// Notes the image and every file named on the command line as files the run never writes,
// renames onto or deletes.
void protect_own_files(RunState& run, const CommandLine& line) {
    protect_file(run.own_files, line.image_name);
    for (size_t index = 1; index < run.args.size(); ++index) protect_file(run.own_files, run.args[index]);
}

// Whether the image is, or would be replaced by, a file that the run leaves behind; says so.
bool image_is_a_work_file(RunState& run, const CommandLine& line) {
    ProtectedFiles image;
    protect_file(image, line.image_name);
    // An image of the name of a file that the run leaves behind would be replaced by it.
    for (const char* name : work_file::kLeftBehind) {
        if (!is_protected(image, name)) continue;
        console_printf(run.console, "%s file bears the name of a work file (%s) that kesto writes; copy it to another name.",
                       line.image_name.c_str(), name);
        return true;
    }
    return false;
}

// Opens and probes the image; prints why when it cannot be used.
bool open_image(RunState& run, ImageSession& session, const CommandLine& line) {
    protect_own_files(run, line);
    if (image_is_a_work_file(run, line)) return false;
    run.work_buffer.assign(kWorkBufferSize, 0);
    // A /d given first is the run's only turn: it reads the image and changes nothing.
    const bool lists_only = option_code(argument_at(run, line.first_option)) == component::display;
    return open_image_session(run, session, line.image_name, lists_only ? ImageAccess::read_only : ImageAccess::read_write);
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
    if (refusal == ChangeRefusal::not_writable) console_warning(run.console, run.image.image_name + " file can't be opened for writing");
    run.arguments_skipped = true;
    return TurnOutcome::stop_failed;
}

// What the turns of a run did, for the end of the run.
struct RunRecord {
    bool stopped_at_version = false;
    bool only_displays = true;
    bool turn_failed = false;  // a turn ended otherwise than with next
    bool verb_failed = false;  // a /get or /drop failed: the exit code is 1, /err or not
    bool discard = false;      // the image keeps its bytes: a dry run, or a /strict run with a failed turn
    bool undo_failed = false;  // a turn's writes could not all be put back
};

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
        return run_module_verb(run, session, turn, *verb, record.verb_failed, [&run](ChangeRefusal refusal) { return refuse_image_change(run, refusal); });
    }
    if (const auto verb = microcode_verb(option)) {
        record.only_displays = false;
        return run_microcode_verb(run, session, turn, *verb, record.verb_failed, [&run](ChangeRefusal refusal) { return refuse_image_change(run, refusal); });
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

// Whether the check bytes lie where the module chain stands; says that they are then not written,
// since they would overwrite module data.
bool check_bytes_misplaced(RunState& run) {
    if (!check_bytes_inside_chain(run.image)) return false;
    char where[16];
    std::snprintf(where, sizeof where, "%08Xh", static_cast<unsigned>(check_byte_offset(run.image)));
    console_warning(run.console, run.image.image_name + " check bytes at " + where + " lie inside the module chain; they are not written.");
    return true;
}

// What the check bytes at the end of a run call for, and what they are to read.
struct CheckBytesDue {
    enum class Action { nothing, rewrite, cannot_write } action = Action::nothing;
    CheckBytes bytes;
};

// Reads the check bytes once and, when they are to be rewritten, readies the image to be changed.
CheckBytesDue check_bytes_due_at_close(RunState& run, ImageSession& session) {
    using Action = CheckBytesDue::Action;
    CheckBytesDue due;
    switch (read_check_bytes(run.image.image_stream.get(), run.image, due.bytes)) {
        case CheckBytesPlace::outside_area:
            return due;
        case CheckBytesPlace::unreadable:
            due.action = Action::cannot_write;
            return due;
        case CheckBytesPlace::inside_file:
            // Check bytes that already match cost no copy of the image.
            if (due.bytes.hold()) return due;
            break;
    }
    switch (prepare_image_change(run, session)) {
        case ChangeRefusal::none:
            due.action = Action::rewrite;
            break;
        case ChangeRefusal::not_writable:
            // An image that may not be written keeps its check bytes, as it keeps everything else.
            break;
        case ChangeRefusal::copy_failed:
            due.action = Action::cannot_write;
            break;
    }
    return due;
}

// Rewrites the check bytes when due; gives false, after saying so, when they could not be written.
bool rewrite_check_bytes(RunState& run, const CheckBytesDue& due, bool& written) {
    using Action = CheckBytesDue::Action;
    if (due.action == Action::nothing) return true;
    written = due.action == Action::rewrite && write_check_bytes(run.image.image_stream.get(), due.bytes);
    if (written) return true;
    console_warning(run.console, run.image.image_name + " file can't be written: its check bytes are not updated.");
    return false;
}

// Closes the image, rewrites the check bytes when the run may have changed the area, puts the
// result in the image's place; gives whether all of that went through.
bool close_image(RunState& run, ImageSession& session, const RunRecord& record, bool check_bytes_wanted) {
    // An image opened for reading alone was not changed: its turns read it or were refused. One
    // whose result is discarded keeps its check bytes as it keeps everything else.
    if (run.image.read_only || record.discard) check_bytes_wanted = false;
    const bool misplaced = check_bytes_wanted && check_bytes_misplaced(run);
    const CheckBytesDue due = check_bytes_wanted && !misplaced ? check_bytes_due_at_close(run, session) : CheckBytesDue{};
    bool check_bytes_written = false;
    const bool checked = rewrite_check_bytes(run, due, check_bytes_written);
    run.image.image_handle.reset();
    run.image.image_stream.reset();
    run.work_buffer = {};
    // Check bytes that could not be brought up to date leave the image as it was.
    // A copy that a turn could not be undone on is in no known state: the image keeps its bytes.
    const bool changed = checked && !record.undo_failed && !record.discard && (run.image_changed || check_bytes_written);
    const bool replaced = finish_image_session(run, session, changed);
    // A dry run leaves no file behind: the work folder goes with everything in it.
    if (!run.dry_run) {
        run.work.leave_behind({std::begin(work_file::kLeftBehind), std::end(work_file::kLeftBehind)}, run.own_files);
    }
    return replaced && checked && !misplaced && !record.undo_failed;
}

// After a fatal error: closes the image and, when earlier turns changed it, rewrites the check
// bytes so that the image is left consistent.
void end_run_after_fatal_error(RunState& run, ImageSession& session, const RunRecord& record) {
    close_image(run, session, record, run.image_changed && run.image.boot_block_found);
}

// Closes the image, rewrites the check bytes when the run may have changed the area, prints the
// /err report; gives the exit code.
int end_run(RunState& run, ImageSession& session, RunRecord& record, const RunFlags& flags) {
    const bool strict_refusal = flags.strict && (record.turn_failed || record.verb_failed || run.arguments_skipped);
    record.discard = flags.dry || strict_refusal;
    // Check bytes that no longer match the area are a failure of the whole run, /err or not.
    const bool closed =
        close_image(run, session, record, !record.stopped_at_version && !record.only_displays && run.image.boot_block_found);
    if (strict_refusal) {
        console_warning(run.console, run.image.image_name + " is left as it was: a turn of the run failed (/strict).");
    }
    if (flags.dry) console_write_error(run.console, "kesto: dry run: " + run.image.image_name + " is left as it was\n");
    // A verb that failed, and a /strict run that kept nothing, fail the run with or without /err.
    const bool hard_failure = record.verb_failed || strict_refusal;
    if (!run.err_mode) return closed && !hard_failure ? 0 : 1;
    if (run.failure_mask != 0) {
        console_write(run.console, "\n");
        for (ComponentType type = 1; type <= component::last; ++type) {
            if (run.failure_mask & (uint64_t{1} << (type - 1))) {
                const std::string name(component_short_name(type));
                console_warning(run.console, "!!! Combine " + name + " have some error.");
            }
        }
    }
    return (run.failure_mask != 0 || run.arguments_skipped || !closed || hard_failure) ? 1 : 0;
}

}  // namespace

std::optional<std::string> image_name_from_environment(const std::vector<std::string>& environment) {
    constexpr std::string_view kName = "_last=";
    for (const std::string& entry : environment) {
        if (entry.size() > kName.size() && equal_folded(std::string_view(entry).substr(0, kName.size()), kName)) {
            return entry.substr(kName.size()) + ".bin";
        }
    }
    return std::nullopt;
}

int run_tool(const std::vector<std::string>& args, const std::vector<std::string>& environment,
             Console& console, Codec& codec, const Operations& operations) {
    if (const auto request = info_request(args.size() > 1 ? std::string_view(args[1]) : std::string_view())) {
        console_write(console, *request == InfoRequest::help ? help_page() : version_text());
        return 0;
    }
    if (const std::optional<int> code = run_inspection(args, environment, console, codec)) return *code;
    RunState run(console, codec);
    run.args = args;
    // A component written to standard output is its only content: every message goes to standard
    // error then.
    if (writes_module_to_standard_output(args)) {
        run.data_out = console.out;
        console_use_error_stream(console);
    }
    CommandLine line;
    const Settled settled = settle_command_line(args, environment, line);
    if (!line.flags.quiet) console_write(console, kBanner);
    run.err_mode = line.flags.err;
    run.dry_run = line.flags.dry;
    const QuietProgress quiet(codec, line.flags.quiet);

    // Under /err a run that cannot start is a failure; without it the run ends with 0 as ever.
    switch (settled) {
        case Settled::go:
            break;
        case Settled::usage:
            show_usage(run, line);
            return run.err_mode ? 1 : 0;
        case Settled::no_image_name:
            console_write(console, "Not settype so unknow BIOS file name...");
            return run.err_mode ? 1 : 0;
    }
    ImageSession session;
    if (!open_image(run, session, line)) return run.err_mode ? 1 : 0;

    RunRecord record;
    size_t index = line.first_option;
    while (true) {
        TurnState turn;
        turn.index = index;
        turn.type = option_code(argument_at(run, index));
        turn.walk_position = static_cast<uint32_t>(run.image.first_module_offset);
        run.journal.entries.clear();
        // Until a turn changes the image, the image itself holds what an undo puts back.
        run.journal.pristine = run.image_changed ? -1 : session.lock->descriptor.fd;
        TurnOutcome outcome;
        try {
            outcome = run_turn(run, session, turn, operations, record);
        } catch (const RefusedMemberError& error) {
            // A damaged member or a component too large costs the turn, not the run. The message
            // may name a member of the image.
            console_warning(console, console_name_text(console, error.what()));
            outcome = TurnOutcome::next_failed;
        } catch (const CodecError& error) {
            // A fatal codec error ends the run, but not with a half-done turn in the image.
            console_write(console, std::string(error.what()) + "\n");
            undo_turn(run, record);
            record.discard = line.flags.dry || line.flags.strict;
            end_run_after_fatal_error(run, session, record);
            return 1;
        } catch (const ImageWriteError&) {
            if (undo_turn(run, record)) {
                console_warning(console, run.image.image_name + " file can't be written; the turn is undone.");
            }
            outcome = TurnOutcome::next_failed;
        }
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
        if (outcome == TurnOutcome::stop || outcome == TurnOutcome::stop_failed) break;
        index = turn.index + (turn.file_given ? 2 : 1);
        if (turn.type == component::isa && turn.isa_address != 0) ++index;
        if (index >= run.args.size()) break;
    }
    return end_run(run, session, record, line.flags);
}

}  // namespace kesto
