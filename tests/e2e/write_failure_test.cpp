// Work files never reach outside the run's own folder: a link planted under a work file's name
// (as an unpacked "mod kit" could bring) leaves its target untouched, and the files that a run
// leaves behind replace the link itself.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

using PlantedLinks = E2eTest;
namespace fs = std::filesystem;

// A stored module of a VGA ROM of the device, in the first VGA slot.
Bytes vga_module(uint16_t vendor, uint16_t device) {
    return stored_member(pci_option_rom(4, vendor, device, 0x61), "OLD.ROM", 0x4080, 0);
}

TEST_F(PlantedLinks, LinksUnderWorkFileNamesLeaveTheirTargetsUntouched) {
    const std::vector<std::string> work_files = {"bios.rom",     "original.tmp", "FILE_BUF.BIN", "FILE_BUF.STV",
                                                 "FILE_TEM.STV", "CPU_FILE.STV", "TovakBmp.bmp", "TovakMIB.doc",
                                                 "CPUCODE.BIN"};
    const std::vector<std::string> left_behind = {"bios.rom", "original.tmp", "FILE_BUF.BIN", "CPUCODE.BIN"};
    // The victims live outside the run's folder.
    const fs::path victims = dir.path().string() + "-victims";
    fs::create_directories(victims);
    const Bytes victim_bytes(16, 0x5A);
    for (const std::string& name : work_files) {
        write_file(victims / name, victim_bytes);
        fs::create_symlink(victims / name, name);
    }

    const Bytes units = microcode_unit(0x31, 0x06F0, 8);
    plan.modules = {vga_module(0x1234, 0x1111), packed_member(units, "CPU.BIN", 0x4001, 0)};
    write_file("vga.rom", pci_option_rom(16, 0x1234, 0x1111));
    write_file("prog.exe", dos_program(Bytes(300, 0x41)));
    write_file("logo.bmp", sixteen_colour_bitmap(8, 8));
    write_file("text.txt", Bytes(40, 'a'));
    write_file("CPUCODE.EXE", dos_program(units));
    const std::vector<std::vector<std::string>> runs = {
        {"/d"},                       // the micro code module through FILE_BUF.BIN, original.tmp, CPU_FILE.STV
        // FILE_BUF.BIN and original.tmp, which then becomes the chosen file: the turns after it
        // leave an original.tmp again.
        {"/cpucode", "extract"},
        {"/vga", "vga.rom"},          // bios.rom, and the same-device test through FILE_BUF.STV
        {"/oem0", "prog.exe"},        // FILE_TEM.STV
        {"/logo", "logo.bmp"},        // TovakBmp.bmp
        {"/mib", "text.txt"},         // TovakMIB.doc
        {"/cpucode"},                 // CPUCODE.BIN
    };
    for (const std::vector<std::string>& args : runs) {
        write_image();
        RunOptions options;
        options.input = "out.bin\n";
        const RunResult run = kesto(args, options);
        EXPECT_EQ(run.exit_code, 0) << args[0] << run.out << run.err;
    }
    for (const std::string& name : work_files) {
        EXPECT_EQ(read_file(victims / name), victim_bytes) << name << " was written through its link";
    }
    for (const std::string& name : left_behind) {
        EXPECT_FALSE(fs::is_symlink(name)) << name << ": the file left behind replaces the link";
        EXPECT_TRUE(fs::is_regular_file(name)) << name;
    }
    EXPECT_EQ(read_file("out.bin"), units);
    fs::remove_all(victims);
}

}  // namespace
}  // namespace kesto::test
