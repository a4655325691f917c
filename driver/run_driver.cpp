#include "driver/run_driver.h"

#include <optional>

#include "driver/load_address.h"
#include "driver/usage_screen.h"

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

// Gives the image name from the first "_last=" entry of the environment, with ".bin" appended.
std::optional<std::string> image_name_from_environment(const std::vector<std::string>& environment) {
    constexpr std::string_view kName = "_last=";
    for (const std::string& entry : environment) {
        if (entry.size() > kName.size() && equal_folded(std::string_view(entry).substr(0, kName.size()), kName)) {
            return entry.substr(kName.size()) + ".bin";
        }
    }
    return std::nullopt;
}

// What the command line asks for: the image and where the first option stands.
struct CommandLine {
    std::string image_name;
    size_t first_option = 1;
};

enum class Settled { go, ended };

// Settles the image name and the first option; prints the usage screen or the missing-name
// message when the command line cannot be taken.
Settled settle_command_line(RunState& run, const std::vector<std::string>& environment, CommandLine& line) {
    const size_t count = run.args.size();
    if (count > 1 && equal_folded(run.args[1], "/err")) {
        run.err_mode = true;
        line.first_option = 2;
    }
    ComponentType type = option_code(argument_at(run, line.first_option));
    if (type != component::none && count < 3 && !accepted_alone(type) && type != component::btvga) {
        type = component::none;
    }
    if (type != component::none) {
        const auto name = image_name_from_environment(environment);
        if (!name) {
            console_write(run.console, "Not settype so unknow BIOS file name...");
            return Settled::ended;
        }
        line.image_name = *name;
    } else {
        line.image_name = std::string(argument_at(run, 1));
        line.first_option = 2;
        // "/err" may also follow the image name; it is not counted among the turns' arguments.
        if (!run.err_mode && equal_folded(argument_at(run, 2), "/err")) {
            run.err_mode = true;
            line.first_option = 3;
        }
        type = option_code(argument_at(run, line.first_option));
        if (count - (line.first_option - 2) < 4 && !accepted_alone(type)) type = component::none;
    }
    // /d as the first option must be the last argument.
    if (type == component::display && line.first_option + 1 < count) type = component::none;
    if (type == component::none) {
        print_usage_screen(run.console, argument_at(run, 0));
        return Settled::ended;
    }
    return Settled::go;
}

// Opens and probes the image; prints why when it cannot be used.
bool open_image(RunState& run, const std::string& image_name) {
    const char* name = image_name.c_str();
    run.work_buffer.assign(kWorkBufferSize, 0);
    switch (probe_image(image_name, run.work_buffer, run.image)) {
        case ProbeStatus::ok:
            return true;
        case ProbeStatus::cannot_open:
            console_printf(run.console, "%s file not found", name);
            return false;
        case ProbeStatus::too_short:
            console_printf(run.console, "%s file is too small for a system BIOS image (128 KB at least)", name);
            return false;
        case ProbeStatus::no_stream:
            console_printf(run.console, "%s file can't be opened for writing", name);
            return false;
        case ProbeStatus::too_large:
            console_printf(run.console, "%s file is too large for a system BIOS image (2 GB at most)", name);
            return false;
    }
    return false;
}

// Says that the run ends at an argument that was not processed, nor anything after it.
void report_skipped_arguments(RunState& run, const std::string& what) {
    console_warning(run.console, "WARNING: " + what + "; it and the arguments after it were not processed.");
    run.arguments_skipped = true;
}

// Ends the run at a turn that must change an image the user may not write; later turns are not
// processed, which /err reports with its exit code.
TurnOutcome refuse_read_only_image(RunState& run) {
    console_warning(run.console, run.image.image_name + " file can't be opened for writing");
    run.arguments_skipped = true;
    return TurnOutcome::stop_failed;
}

// What the turns of a run did, for the end of the run.
struct RunRecord {
    bool stopped_at_version = false;
    bool only_displays = true;
};

// Runs one turn from its option at turn.index; gives its outcome.
TurnOutcome run_turn(RunState& run, TurnState& turn, const Operations& operations, RunRecord& record) {
    if (run.image.version_bits != kSupportedVersion) {
        console_warning(run.console, "WARNING: The BIOS is Not TOVAK BIOS 600 Ver.");
        record.stopped_at_version = true;
        return TurnOutcome::stop_failed;
    }
    const std::string option(argument_at(run, turn.index));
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
    // Every turn from here on changes the image.
    if (run.image.read_only) return refuse_read_only_image(run);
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

// Puts back what the current turn wrote to the image.
void undo_turn(RunState& run) {
    if (run.image.image_stream) undo_journal(run.image.image_stream.get(), run.journal);
}

// Rewrites the check bytes; gives false, after saying so, when they could not be written.
bool rewrite_check_bytes(RunState& run) {
    if (write_area_checksum(run.image)) return true;
    console_warning(run.console, run.image.image_name + " file can't be written: its check bytes are not updated.");
    return false;
}

// After a fatal error: closes the image and, when earlier turns changed it, rewrites the check
// bytes so that the image is left consistent.
void end_run_after_fatal_error(RunState& run) {
    run.image.image_handle.reset();
    run.image.image_stream.reset();
    if (run.image_changed && run.image.boot_block_found) rewrite_check_bytes(run);
}

// Closes the image, rewrites the check bytes when the run may have changed the area, prints the
// /err report; gives the exit code.
int end_run(RunState& run, const RunRecord& record) {
    run.image.image_handle.reset();
    run.image.image_stream.reset();
    run.work_buffer = {};
    // Check bytes that no longer match the area are a failure of the whole run, /err or not.
    bool check_bytes_written = true;
    // An image opened for reading only was not changed: its turns read it or were refused.
    if (!record.stopped_at_version && !record.only_displays && run.image.boot_block_found && !run.image.read_only) {
        check_bytes_written = rewrite_check_bytes(run);
    }
    if (!run.err_mode) return check_bytes_written ? 0 : 1;
    if (run.failure_mask != 0) {
        console_write(run.console, "\n");
        for (ComponentType type = 1; type <= component::last; ++type) {
            if (run.failure_mask & (uint64_t{1} << (type - 1))) {
                const std::string name(component_short_name(type));
                console_warning(run.console, "!!! Combine " + name + " have some error.");
            }
        }
    }
    return (run.failure_mask != 0 || run.arguments_skipped || !check_bytes_written) ? 1 : 0;
}

}  // namespace

int run_tool(const std::vector<std::string>& args, const std::vector<std::string>& environment,
             Console& console, Codec& codec, const Operations& operations) {
    RunState run(console, codec);
    run.args = args;
    console_write(console, "KESTO V6.06\n");

    // Under /err a run that cannot start is a failure; without it the run ends with 0 as ever.
    CommandLine line;
    if (settle_command_line(run, environment, line) == Settled::ended) return run.err_mode ? 1 : 0;
    if (!open_image(run, line.image_name)) return run.err_mode ? 1 : 0;

    RunRecord record;
    size_t index = line.first_option;
    while (true) {
        TurnState turn;
        turn.index = index;
        turn.type = option_code(argument_at(run, index));
        turn.walk_position = static_cast<uint32_t>(run.image.first_module_offset);
        run.journal.entries.clear();
        TurnOutcome outcome;
        try {
            outcome = run_turn(run, turn, operations, record);
        } catch (const CodecError& error) {
            // A fatal codec error ends the run, but not with a half-done turn in the image.
            undo_turn(run);
            console_write(console, std::string(error.what()) + "\n");
            end_run_after_fatal_error(run);
            return 1;
        } catch (const ImageWriteError&) {
            undo_turn(run);
            console_warning(console, run.image.image_name + " file can't be written; the turn is undone.");
            outcome = TurnOutcome::next_failed;
        }
        if (outcome == TurnOutcome::next_failed || outcome == TurnOutcome::stop_failed) {
            // A refused turn leaves the image as it was before the turn.
            undo_turn(run);
            record_failure(run, turn.type);
        }
        if (!run.journal.entries.empty()) run.image_changed = true;
        if (outcome == TurnOutcome::stop || outcome == TurnOutcome::stop_failed) break;
        index = turn.index + (turn.file_given ? 2 : 1);
        if (turn.type == component::isa && turn.isa_address != 0) ++index;
        if (index >= run.args.size()) break;
        run.module_file_name = "bios.rom";
    }
    return end_run(run, record);
}

}  // namespace kesto
