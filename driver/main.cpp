// The program's entry point: wires the process's streams, arguments and environment to the run.
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "driver/operations.h"
#include "driver/run_driver.h"
#include "platform/console.h"
#include "platform/interrupts.h"

int main(int argc, char** argv) {
    using namespace kesto;
    install_interrupt_handlers();
    std::vector<std::string> args(argv, argv + argc);
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);

    Console console = make_process_console();
    Codec codec(CodecOutput{[&console](std::string_view text) { console_write(console, text); },
                            [&console](std::string_view text) { console_write_error(console, text); }});
    int code = 1;
    try {
        code = run_tool(args, environment, console, codec, default_operations());
    } catch (const std::bad_alloc&) {
        console_write(console, "Out of memory.\n");
    }
    console_flush(console);
    return code;
}
