// Failures of the system under the tool: writes to the image cut short by a file-size limit, and
// scratch files that cannot be made or read. Each gives a message, never a crash, and never leaves
// a module half written in the chain.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/adding_fixture.h"

namespace kesto::test {
namespace {

using WriteFailure = AddingTest;

// Runs kesto with the arguments after argument 0 (the environment entries first), its files
// limited to limit bytes; SIGXFSZ is ignored, so a write past the limit fails instead of ending
// the process.
RunResult kesto_with_file_limit(uint64_t limit, const std::vector<std::string>& args,
                                const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{"/bin/sh", "-c", "trap '' XFSZ; exec prlimit --fsize=\"$0\" env \"$@\"",
                                  std::to_string(limit)};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(KESTO_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

// A stored module of a VGA ROM of the device, in the first VGA slot.
Bytes vga_module(uint16_t vendor, uint16_t device) {
    return stored_member(pci_option_rom(4, vendor, device, 0x61), "OLD.ROM", 0x4080, 0);
}

TEST_F(WriteFailure, ModuleCutShortByTheFileLimitIsUndoneAndTheTurnFails) {
    if (!have_program("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    struct Case {
        const char* what;
        std::vector<Bytes> modules;
        uint32_t limit;
    };
    const std::vector<Case> cases = {
        {"appended module crosses the limit", {}, kChainStart + 16},
        {"same device: the removal and the new module",
         {vga_module(0x1234, 0x1111), stored_member(Bytes(3000, 7), "LOGO.BIN", 0x4000, 0)},
         kChainStart + 0x900},
    };
    write_file("vga.rom", pci_option_rom(16, 0x1234, 0x1111));
    for (const Case& c : cases) {
        plan.modules = c.modules;
        write_image();
        const RunResult run = kesto_with_file_limit(c.limit, {"image.bin", "/vga", "vga.rom"});
        EXPECT_EQ(run.exit_code, 0) << c.what << run.err;
        EXPECT_NE(run.out.find("image.bin file can't be written; the turn is undone."), std::string::npos)
            << c.what << run.out;
        expect_image_unchanged();
    }

    // With /err the failed turn is reported and the run ends with 1.
    plan.modules = {};
    write_image();
    const RunResult run = kesto_with_file_limit(kChainStart + 16, {"/err", "/vga", "vga.rom"}, {"_last=image"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("!!! Combine VGA have some error."), std::string::npos) << run.out;
    expect_image_unchanged();
}

TEST_F(WriteFailure, CheckBytesThatCannotBeWrittenAreReported) {
    if (!have_program("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    write_image();
    write_file("vga.rom", pci_option_rom(16, 0x1234, 0x1111));
    // The chain lies below the limit, the check bytes above it.
    const RunResult run = kesto_with_file_limit(kAreaEnd + 0x1000, {"image.bin", "/vga", "vga.rom"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("image.bin file can't be written: its check bytes are not updated."), std::string::npos)
        << run.out;
    ASSERT_EQ(chain().size(), 1u) << "the module itself went in";
}

// ACPI tables that cannot take the DSDT behind them are not packed short: the turn fails.
TEST_F(WriteFailure, DsdtThatCannotBeAppendedFailsTheTurn) {
    if (!have_program("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    write_image();
    write_file("ACPITBL.EXE", dos_program(Bytes(3000, 0x41)));
    write_file("DSDT.AML", Bytes(2000, 0x44));
    // The stripped tables fit under the limit, the tables with the DSDT do not.
    const RunResult run = kesto_with_file_limit(4000, {"/err", "/acpitbl"}, {"_last=image"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("Can't write ACPITBL.BIN file; DSDT.AML can't be appended."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("!!! Combine ACPI have some error."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Adding"), std::string::npos) << run.out;
    expect_image_unchanged();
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
        {"FILE_BUF.STV", {"/vga", "vga.rom"}, "Can't write FILE_BUF.STV file; the ROMs can't be compared."},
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
