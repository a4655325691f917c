// Adding VGA, PCI and ISA option ROMs: slots, same-device replacement, limits and ROM checks.
#include "tests/e2e/adding_fixture.h"

namespace kesto::test {
namespace {

using AddVga = AddingTest;

TEST_F(AddVga, PlainRomIsPackedAndAppendedInTheFirstSlot) {
    spec.modules = {stored_member(Bytes(100, 1), "LOGO.BIN", 0x4000, 0)};
    write_image();
    const Bytes rom = option_rom(16, 0x1234, 0x1111);
    write_file("vga.rom", rom);

    const RunResult run = kesto({"/vga", "vga.rom"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto modules = chain();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[1].offset, kChainStart + spec.modules[0].size());
    EXPECT_EQ(modules[1].segment, 0x4080);
    EXPECT_EQ(modules[1].name, "vga.rom");
    EXPECT_EQ(unpacked(modules[1].module), rom);
    EXPECT_EQ(run.out, "KESTO V6.06\n" + adding_line("vga.rom", modules[1].module));
    expect_check_bytes();
}

}  // namespace
}  // namespace kesto::test
