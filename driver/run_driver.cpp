#include "driver/run_driver.h"

#include <optional>

#include "driver/command_line.h"
#include "driver/help_page.h"
#include "driver/image_session.h"
#include "driver/inspection.h"
#include "driver/module_verbs.h"
#include "driver/run_end.h"
#include "driver/turn_loop.h"
#include "driver/usage_screen.h"
#include "platform/work_files.h"

namespace kesto {

namespace {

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

}  // namespace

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
    if (const std::optional<int> code = run_turns(run, session, line, operations, record)) return *code;
    return end_run(run, session, record, line.flags);
}

}  // namespace kesto
