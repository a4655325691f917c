// The program's entry point: wires the process's streams, arguments and environment to the run.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "codec/module_codec.h"
#include "driver/inspection.h"
#include "driver/operations.h"
#include "driver/run_driver.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/standard_descriptors.h"

namespace {

// Sends out what standard output still holds; a run whose output did not all reach it says so on
// standard error and ends with a failure: a report that a script saves must not pass for whole.
int finish_output(kesto::Console& console, int code, bool inspection) {
    kesto::console_end_run(console);
    if (!std::ferror(console.out)) return code;
    constexpr std::string_view kMessage = "Can't write standard output: what the run printed is incomplete.\n";
    std::fwrite(kMessage.data(), 1, kMessage.size(), console.err);
    std::fflush(console.err);
    return inspection ? kesto::kOutputUnwritten : 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kesto;
    // Before anything is opened: the image or a work file must never take descriptor 0, 1 or 2.
    if (!occupy_closed_standard_descriptors()) return 1;
    install_interrupt_handlers();
    const std::vector<std::string> args = process_arguments(argc, argv);
    const std::vector<std::string> environment = process_environment();

    Console console = make_process_console();
    Codec codec(CodecOutput{[&console](std::string_view text) { console_write(console, text); },
                            [&console](std::string_view text) { console_write_error(console, text); }});
    int code = 1;
    try {
        code = run_tool(args, environment, console, codec, default_operations());
    } catch (const std::bad_alloc&) {
        console_write(console, "Out of memory.\n");
    }
    return finish_output(console, code, is_inspection(args));
}
