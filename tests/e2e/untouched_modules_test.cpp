// After a release or a replacement, every module that the turn did not name is still in the chain,
// byte for byte and in its order, wherever the removed module stood.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

using UntouchedModules = E2eTest;

// Gives the modules of the chain whose segment is not the one named, in chain order.
std::vector<Bytes> others(const std::vector<ChainEntry>& chain, uint16_t named) {
    std::vector<Bytes> modules;
    for (const ChainEntry& entry : chain) {
        if (entry.segment != named) modules.push_back(entry.module);
    }
    return modules;
}

TEST_F(UntouchedModules, EveryModuleTheTurnDidNotNameStaysByteForByte) {
    plan.modules = {
        stored_member(counting(300, 3), "LOGO.BMP", 0x4000, 0),
        packed_member(pci_option_rom(8, 0x1234, 0x1111, 0x40), "VGA.ROM", 0x4080, 0),
        packed_member(pci_option_rom(4, 0x8086, 0x100E, 0x21), "E1000.ROM", 0x4086, 0),
        packed_member(pci_option_rom(2, 0x10EC, 0x8139, 0x33), "RTL.ROM", 0x4087, 0),
        stored_member(counting(5000, 9), "OEM.BIN", 0x4012, 0),
        packed_member(microcode_unit(0x21, 0x0650, 1), "CPUCODE.BIN", 0x4001, 0),
    };
    // Replacements: the same devices with other bytes, and another OEM0 module.
    write_file("vga.rom", pci_option_rom(8, 0x1234, 0x1111, 0x77));
    write_file("e1000.rom", pci_option_rom(4, 0x8086, 0x100E, 0x78));
    write_file("oem.bin", counting(700, 4));
    const struct {
        std::vector<std::string> args;
        std::string input;
        uint16_t named;
        size_t named_after;  // modules of the named segment afterwards
    } turns[] = {
        {{"/logo", "release"}, "", 0x4000, 0},
        {{"/vga", "release"}, "", 0x4080, 0},
        {{"/pci", "release"}, "B\n", 0x4087, 0},
        {{"/cpucode", "release"}, "", 0x4001, 0},
        {{"/oem0", "release"}, "", 0x4012, 0},
        {{"/vga", "vga.rom"}, "", 0x4080, 1},
        {{"/pci", "e1000.rom"}, "", 0x4086, 1},
        {{"/oem0", "oem.bin"}, "", 0x4012, 1},
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(t.args[0] + " " + t.args[1]);
        write_image();
        const std::vector<ChainEntry> chain_before = chain();
        const ImageRun run = run_on_image(before, t.args, t.input);
        ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
        ASSERT_NE(run.image, before);
        const std::vector<ChainEntry> chain_after = chain();
        EXPECT_EQ(others(chain_after, t.named), others(chain_before, t.named));
        EXPECT_EQ(chain_after.size() - others(chain_after, t.named).size(), t.named_after);
        expect_check_bytes();
    }
}

}  // namespace
}  // namespace kesto::test
