#include "driver/inspection.h"

#include <cstdio>

#include "components/extract_all.h"
#include "components/image_check.h"
#include "components/image_report.h"
#include "components/microcode_update.h"
#include "components/report_json.h"
#include "components/report_svg.h"
#include "driver/command_line.h"
#include "driver/command_words.h"
#include "driver/image_session.h"
#include "driver/run_driver.h"
#include "platform/whole_file.h"

namespace kesto {

namespace {

struct InspectionLine {
    Inspection what = Inspection::check;
    std::optional<std::string> image_name;  // nothing: the name comes from _last
    std::string target;                     // /extractall's DIR, /map's FILE
};

// Whether the inspection takes a target (DIR, FILE) as the argument after its word.
bool takes_target(Inspection what) { return what == Inspection::extract_all || what == Inspection::map; }

// Reads the inspection word at index and what must follow it: nothing, or DIR for /extractall and
// FILE for /map as the last argument.
std::optional<InspectionLine> read_from(const std::vector<std::string>& args, size_t index) {
    if (index >= args.size()) return std::nullopt;
    const auto what = inspection_word(args[index]);
    if (!what) return std::nullopt;
    const size_t after = takes_target(*what) ? 2 : 1;
    if (args.size() != index + after) return std::nullopt;
    InspectionLine line{*what, std::nullopt, takes_target(*what) ? args[index + 1] : std::string()};
    return line;
}

// Gives the inspection of the command line: "[/err] WORD [DIR]" with the image named by _last, or
// "IMAGE [/err] WORD [DIR]". A line of another shape is left to the turns' command line, which
// shows the usage screen for it, or keeps the meaning it always had (a file named "/check").
std::optional<InspectionLine> read_inspection_line(const std::vector<std::string>& args) {
    const size_t first = args.size() > 1 && equal_folded(args[1], "/err") ? 2 : 1;
    if (auto line = read_from(args, first)) {
        // "/extractall /d" has always listed a file named "/extractall", and "/map /d" one named "/map".
        if (takes_target(line->what) && option_code(line->target) != component::none) return std::nullopt;
        return line;
    }
    if (first != 1 || args.size() < 3) return std::nullopt;
    const size_t word = equal_folded(args[2], "/err") ? 3 : 2;
    auto line = read_from(args, word);
    if (line) line->image_name = args[1];
    return line;
}

// Writes the picture to standard output ("-") or, through a fresh file and a rename, as the file
// named; never over the image itself. Gives the exit code: 0 written, else kPictureUnwritten.
int write_map(RunState& run, Console& out, const ImageReport& report, const std::string& target) {
    const std::string picture = image_report_svg(report);
    if (target == kStandardOutputName) {
        std::fwrite(picture.data(), 1, picture.size(), out.out);
        return std::fflush(out.out) == 0 ? 0 : kPictureUnwritten;
    }
    const std::string shown = console_name_text(run.console, target);
    ProtectedFiles image;
    protect_file(image, report.image_name);
    protect_file(image, run.image.opened_path);
    if (is_protected(image, target)) {
        console_warning(run.console, shown + " is the image itself; the picture is not written.");
        return kPictureUnwritten;
    }
    if (!write_whole_file(target, reinterpret_cast<const uint8_t*>(picture.data()), picture.size())) {
        console_warning(run.console, shown + " file can't be written.");
        return kPictureUnwritten;
    }
    console_write(run.console, "Map of " + console_name_text(run.console, report.image_name) + " written to " + shown +
                                   ": " + check_summary(report) + "\n");
    return 0;
}

}  // namespace

bool is_inspection(const std::vector<std::string>& args) { return read_inspection_line(args).has_value(); }

std::optional<int> run_inspection(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                                  Console& console, Codec& codec) {
    const std::optional<InspectionLine> line = read_inspection_line(args);
    if (!line) return std::nullopt;
    // The JSON document, and a picture written to standard output, is standard output's only
    // content: the banner and the messages go to standard error then.
    Console messages = console;
    if (line->what == Inspection::json || (line->what == Inspection::map && line->target == kStandardOutputName)) {
        messages.out = console.err;
        messages.colour = false;
    }
    console_write(messages, kBanner);
    RunState run(messages, codec);
    run.args = args;
    const std::optional<std::string> image_name = line->image_name ? line->image_name : image_name_from_environment(environment);
    if (!image_name) {
        console_write(messages, "Not settype so unknow BIOS file name...\n");
        console_flush(messages);
        return kImageUnusable;
    }
    ImageSession session;
    run.work_buffer.assign(kWorkBufferSize, 0);
    if (!open_image_session(run, session, *image_name, ImageAccess::read_only)) {
        console_write(messages, "\n");
        console_flush(messages);
        return kImageUnusable;
    }
    const ImageReport report = gather_image_report(run);
    int code = 0;
    switch (line->what) {
        case Inspection::check:
            print_image_check(messages, report);
            code = fault_count(report) == 0 ? 0 : 1;
            break;
        case Inspection::json: {
            console_flush(messages);
            const std::string document = image_report_json(report);
            std::fwrite(document.data(), 1, document.size(), console.out);
            code = std::fflush(console.out) == 0 ? 0 : kOutputUnwritten;
            break;
        }
        case Inspection::extract_all:
            // The same verdict as /check: 0 only for a sound image whose modules were all written.
            code = extract_all(run, report, line->target) == ExtractAllEnd::sound ? 0 : 1;
            break;
        case Inspection::map:
            console_flush(messages);
            code = write_map(run, console, report, line->target);
            break;
        case Inspection::microcode_list:
            print_microcode_listing(messages, report);
            break;
    }
    finish_image_session(run, session, false);
    console_flush(messages);
    return code;
}

}  // namespace kesto
