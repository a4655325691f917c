// Failures of the system under the tool: scratch files that cannot be made or read. Each gives a
// message, never a crash, and never leaves a module half written in the chain.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

using WriteFailure = E2eTest;

// A stored module of a VGA ROM of the device, in the first VGA slot.
Bytes vga_module(uint16_t vendor, uint16_t device) {
    return stored_member(pci_option_rom(4, vendor, device, 0x61), "OLD.ROM", 0x4080, 0);
}

TEST_F(WriteFailure, ScratchFilesThatCannotBeMadeGiveAMessage) {
    struct Case {
        const char* scratch;
        std::vector<std::string> args;
        const char* message;
    };
    // A folder of the scratch file's name stands for a file that cannot be created or read.
    const std::vector<Case> cases = {
        {"bios.rom", {"/vga", "vga.rom"}, "Can't write"},
        {"original.tmp", {"/vga", "vga.rom"}, "original.tmp"},
        {"FILE_BUF.BIN", {"/vga", "extract"}, "FILE_BUF.BIN"},
    };
    // A module of the same device: an add that cannot test it must not put a second one beside it.
    plan.modules = {vga_module(0x1234, 0x1111)};
    write_file("vga.rom", pci_option_rom(16, 0x1234, 0x1111));
    for (const Case& c : cases) {
        write_image();
        std::filesystem::create_directory(c.scratch);
        RunOptions options;
        options.input = "out.rom\n";
        const RunResult run = kesto(c.args, options);
        EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << c.scratch << " exit " << run.exit_code;
        EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << c.scratch << run.out << run.err;
        expect_image_unchanged();
        std::filesystem::remove(c.scratch);
        std::filesystem::remove("out.rom");
    }
}

}  // namespace
}  // namespace kesto::test
