// Adding VGA, PCI and ISA option ROMs: slots, same-device replacement, limits and ROM checks.
#include <algorithm>
#include <filesystem>

#include "codec/little_endian.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

using AddVga = E2eTest;
using AddPci = E2eTest;
using AddIsa = E2eTest;

// A stored module of a VGA or PCI ROM of the device, in the slot.
Bytes rom_module(uint16_t slot, uint16_t vendor, uint16_t device, const std::string& name = "OLD.ROM") {
    return stored_member(pci_option_rom(4, vendor, device, static_cast<uint8_t>(slot)), name, slot, 0);
}

TEST_F(AddVga, PlainRomIsPackedAndAppendedInTheFirstSlot) {
    plan.modules = {stored_member(Bytes(100, 1), "LOGO.BIN", 0x4000, 0)};
    write_image();
    const Bytes rom = pci_option_rom(16, 0x1234, 0x1111);
    write_file("vga.rom", rom);

    const RunResult run = kesto({"/vga", "vga.rom"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto modules = chain();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[1].offset, kChainStart + plan.modules[0].size());
    EXPECT_EQ(modules[1].segment, 0x4080);
    EXPECT_EQ(modules[1].name, "vga.rom");
    EXPECT_EQ(unpacked(modules[1].module), rom);
    EXPECT_EQ(run.out, "KESTO V6.06\n" + adding_line("vga.rom", modules[1].module));
    expect_check_bytes();
}

TEST_F(AddVga, DebianVgaBiosIsAddedWhole) {
    const std::filesystem::path rom_path = "/usr/share/seabios/vgabios-stdvga.bin";
    if (!std::filesystem::exists(rom_path)) GTEST_SKIP() << "seabios is not installed";
    write_image();
    const Bytes rom = *read_file(rom_path);
    write_file("VGA.BIN", rom);

    EXPECT_EQ(kesto({"/vga", "VGA.BIN"}).exit_code, 0);
    const auto modules = chain();
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].segment, 0x4080);
    EXPECT_EQ(unpacked(modules[0].module), rom);
    expect_check_bytes();
}

// Debian's seabios VGA ROMs (/vga) and ipxe-qemu ROMs (/pci) that are installed here. The 39 KB VGA
// ROMs keep their PCI data structure at 0x99DC, beyond the first 32 KB.
std::vector<std::pair<std::string, std::filesystem::path>> debian_roms() {
    std::vector<std::pair<std::string, std::filesystem::path>> roms;
    const struct {
        const char* folder;
        const char* prefix;
        const char* option;
    } sources[] = {{"/usr/share/seabios", "vgabios-", "/vga"}, {"/usr/lib/ipxe/qemu", "", "/pci"}};
    for (const auto& source : sources) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(source.folder, ec)) {
            if (entry.is_regular_file() && entry.path().filename().string().starts_with(source.prefix)) {
                roms.emplace_back(source.option, entry.path());
            }
        }
    }
    std::sort(roms.begin(), roms.end());
    return roms;
}

TEST_F(AddVga, EveryDebianRomAddedTwiceLeavesOneModuleOfIt) {
    const auto roms = debian_roms();
    if (roms.empty()) GTEST_SKIP() << "neither seabios nor ipxe-qemu is installed";
    write_image();
    for (const auto& [option, path] : roms) {
        SCOPED_TRACE(path.string());
        write_file("image.bin", before);
        EXPECT_EQ(kesto({option, path.string()}).exit_code, 0);
        EXPECT_EQ(kesto({option, path.string()}).exit_code, 0);
        const auto modules = chain();
        ASSERT_EQ(modules.size(), 1u);
        EXPECT_EQ(modules[0].segment, option == "/vga" ? 0x4080 : 0x4086);
        EXPECT_EQ(unpacked(modules[0].module), read_file(path));
    }
}

TEST_F(AddVga, DosProgramIsPackedThenRefusedByTheRomCheckAndLeftUntouched) {
    write_image();
    const Bytes program = dos_program(pci_option_rom(4, 0x1234, 0x1111));
    write_file("vga.exe", program);

    const RunResult run = kesto({"/err", "/vga", "vga.exe"});
    EXPECT_EQ(run.exit_code, 1);
    const Bytes prepared = *read_file("bios.rom");
    EXPECT_EQ(unpacked(prepared), pci_option_rom(4, 0x1234, 0x1111)) << "the EXE header is stripped";
    EXPECT_EQ(stored_name(prepared.data(), prepared.size()), "vga.exe");
    EXPECT_EQ(run.out, "KESTO V6.06\n" + adding_line("vga.exe", prepared) +
                           "CAUTION: vga.exe file is not BIOS ROM\n\n!!! Combine VGA have some error.\n");
    EXPECT_EQ(*read_file("vga.exe"), program);
    EXPECT_FALSE(file_exists("FILE_TEM.STV"));
    EXPECT_FALSE(file_exists("FILE_BUF.STV"));
    expect_image_unchanged();
}

TEST_F(AddVga, PackedMemberIsCombinedAndGetsItsSlotSegment) {
    plan.modules = {rom_module(0x4080, 0x1002, 0x5159)};
    write_image();
    const Bytes rom = pci_option_rom(8, 0x1234, 0x1111);
    const Bytes member = stored_member(rom, "PACKED.ROM", 0x7000, 0);
    write_file("packed.lzh", member);

    const RunResult run = kesto({"/vga", "packed.lzh"});
    EXPECT_EQ(run.out, "KESTO V6.06\nCombine packed.lzh file to image.bin...\n");
    const auto modules = chain();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[1].segment, 0x4081);
    Bytes expected = member;
    store_le16(expected.data() + member_offset::load_segment, 0x4081);
    expected[member_offset::header_sum] = header_sum(expected.data() + 2, expected[0]);
    EXPECT_EQ(modules[1].module, expected) << "only the segment and the header sum change";
    EXPECT_EQ(unpacked(modules[1].module), rom);
    expect_check_bytes();
}

TEST_F(AddVga, SameDeviceIsReplacedAndTheNewRomTakesTheFirstFreeSlot) {
    plan.modules = {rom_module(0x4080, 0x1002, 0x5159), stored_member(Bytes(50, 3), "OEM.BIN", 0x4012, 0),
                    rom_module(0x4082, 0x1234, 0x1111), rom_module(0x4090, 0x8086, 0x100E, "PCI.ROM")};
    write_image();
    write_file("vga.rom", pci_option_rom(8, 0x1234, 0x1111, 0x77));
    write_file("nic.rom", pci_option_rom(8, 0x8086, 0x100E, 0x99));

    EXPECT_EQ(kesto({"/vga", "vga.rom", "/vga", "nic.rom"}).exit_code, 0);
    const auto modules = chain();
    // The module of the same device goes, wherever it sits (also among the PCI slots).
    EXPECT_EQ(chain_segments(modules), (std::vector<uint16_t>{0x4080, 0x4012, 0x4081, 0x4082}));
    EXPECT_EQ(modules[0].module, plan.modules[0]);
    EXPECT_EQ(modules[1].module, plan.modules[1]);
    EXPECT_EQ(unpacked(modules[2].module), pci_option_rom(8, 0x1234, 0x1111, 0x77));
    EXPECT_EQ(unpacked(modules[3].module), pci_option_rom(8, 0x8086, 0x100E, 0x99));
    expect_check_bytes();
}

TEST_F(AddVga, SlotMarksOfEarlierTurnsTakePartInLaterTurns) {
    plan.modules = {rom_module(0x4080, 0x1002, 0x5159), rom_module(0x4081, 0x15AD, 0x0405)};
    write_image();
    write_file("a.rom", pci_option_rom(4, 0x1234, 0x1111));
    write_file("b.rom", pci_option_rom(4, 0x15AD, 0x0405, 0x66));

    // The first turn marks slots 1 and 2; in the second, slot 2's module is replaced, yet its
    // mark still moves the new ROM past the slot of the first turn's ROM.
    EXPECT_EQ(kesto({"/vga", "a.rom", "/vga", "b.rom"}).exit_code, 0);
    const auto modules = chain();
    ASSERT_EQ(chain_segments(modules), (std::vector<uint16_t>{0x4080, 0x4082, 0x4083}));
    EXPECT_EQ(unpacked(modules[2].module), pci_option_rom(4, 0x15AD, 0x0405, 0x66));

    // In a run of its own the second ROM takes the slot it frees.
    write_file("image.bin", before);
    EXPECT_EQ(kesto({"/vga", "a.rom"}).exit_code, 0);
    EXPECT_EQ(kesto({"/vga", "b.rom"}).exit_code, 0);
    EXPECT_EQ(chain_segments(chain()), (std::vector<uint16_t>{0x4080, 0x4082, 0x4081}));
    expect_check_bytes();
}

TEST_F(AddVga, SixSlotsOfOtherDevicesRefuseASeventh) {
    for (uint16_t slot = 0x4080; slot <= 0x4085; ++slot) plan.modules.push_back(rom_module(slot, 0x1000, slot));
    write_image();
    write_file("vga.rom", pci_option_rom(4, 0x1234, 0x1111));

    const RunResult run = kesto({"/vga", "vga.rom"});
    EXPECT_EQ(run.exit_code, 0);
    const Bytes prepared = *read_file("bios.rom");
    EXPECT_EQ(run.out, "KESTO V6.06\n" + adding_line("vga.rom", prepared) + "WARNING : VGA ROM Max 6 slots.\n");
    expect_image_unchanged();
}

TEST_F(AddVga, FileWithoutSignatureStopsTheRun) {
    write_image();
    write_file("vga.rom", Bytes(600, 0x55));
    write_file("oem.bin", Bytes(10, 1));
    const RunResult run = kesto({"/vga", "vga.rom", "/oem0", "oem.bin"});
    EXPECT_NE(run.out.find("CAUTION: vga.rom file is not BIOS ROM\n"), std::string::npos);
    EXPECT_EQ(run.out.find("oem.bin"), std::string::npos) << "the run ends at the refused ROM";
    expect_image_unchanged();
}

TEST_F(AddPci, DebianRomsOfDifferentDevicesAndASecondRomOfTheSameDevice) {
    const std::filesystem::path dir_path = "/usr/lib/ipxe/qemu";
    const auto e1000 = dir_path / "pxe-e1000.rom", virtio = dir_path / "pxe-virtio.rom",
               e1000_efi = dir_path / "efi-e1000.rom";
    for (const auto& p : {e1000, virtio, e1000_efi}) {
        if (!std::filesystem::exists(p)) GTEST_SKIP() << "ipxe-qemu is not installed";
    }
    write_image();
    EXPECT_EQ(kesto({"/pci", virtio.string(), "/pci", e1000.string()}).exit_code, 0);
    auto modules = chain();
    ASSERT_EQ(chain_segments(modules), (std::vector<uint16_t>{0x4086, 0x4087}));
    EXPECT_EQ(unpacked(modules[0].module), *read_file(virtio));
    EXPECT_EQ(unpacked(modules[1].module), *read_file(e1000));
    expect_check_bytes();

    // The same device again: its old module goes, and the new one takes the first free slot the
    // walk found, here the old one's.
    EXPECT_EQ(kesto({"/pci", e1000_efi.string()}).exit_code, 0);
    modules = chain();
    ASSERT_EQ(chain_segments(modules), (std::vector<uint16_t>{0x4086, 0x4087}));
    EXPECT_EQ(unpacked(modules[0].module), *read_file(virtio));
    EXPECT_EQ(unpacked(modules[1].module), *read_file(e1000_efi));
    EXPECT_EQ(modules[1].name, e1000_efi.string());
    expect_check_bytes();
}

TEST_F(AddPci, SlotsBeyondZAreRefusedAndTheIsaSlotsStayAlone) {
    for (uint16_t slot = 0x4086; slot <= 0x409F; ++slot) plan.modules.push_back(rom_module(slot, 0x2000, slot));
    plan.modules.push_back(stored_member(isa_rom(4), "ISA.ROM", 0x40A0, 0));
    write_image();
    write_file("nic.rom", pci_option_rom(4, 0x8086, 0x100E));

    const RunResult run = kesto({"/pci", "nic.rom"});
    EXPECT_NE(run.out.find("WARNING : PCI driver Max 26 slots.\n"), std::string::npos) << run.out;
    expect_image_unchanged();
}

TEST_F(AddIsa, WithAnAddressTheSlotsAreAToDAndTheOffsetIsTheAddress) {
    plan.modules = {stored_member(isa_rom(4, 1), "ONE.ROM", 0x40A0, 0xC800)};
    write_image();
    write_file("isa.rom", isa_rom(8, 2));
    write_file("plain.rom", isa_rom(4, 3));

    const RunResult run = kesto({"/isa", "isa.rom", "d000:0", "/isa", "plain.rom"});
    EXPECT_EQ(run.exit_code, 0);
    const auto modules = chain();
    ASSERT_EQ(chain_segments(modules), (std::vector<uint16_t>{0x40A0, 0x40A1, 0x40A4}));
    EXPECT_EQ(modules[1].load_offset, 0xD000);
    EXPECT_EQ(modules[2].load_offset, 0);
    EXPECT_EQ(unpacked(modules[1].module), isa_rom(8, 2)) << "the rewritten header passes the sum check";
    EXPECT_EQ(unpacked(modules[2].module), isa_rom(4, 3));
    expect_check_bytes();
}

TEST_F(AddIsa, IdenticalRomAnywhereInTheSlotsRefusesTheTurn) {
    plan.modules = {stored_member(Bytes(40, 9), "LOGO.BIN", 0x4000, 0), stored_member(isa_rom(4, 5), "X.ROM", 0x40A5, 0)};
    write_image();
    write_file("isa.rom", isa_rom(4, 5));
    write_file("logo.bin", Bytes(30, 4));

    // The logo of the first turn replaced the old one; the refused ISA turn undoes only itself.
    const RunResult run = kesto({"/err", "/logo", "logo.bin", "/isa", "isa.rom"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("CAUTION : This [isa.rom] ISA ROM Exist\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("!!! Combine ISA have some error.\n"), std::string::npos);
    EXPECT_EQ(chain_segments(chain()), (std::vector<uint16_t>{0x40A5, 0x4000}));
    expect_check_bytes();
}

TEST_F(AddIsa, TheSumCoversTheBytesRead) {
    write_image();
    // byte 2 of 0 sums nothing; a file shorter than it declares and one declaring more than 32 KB
    // are summed over what was read.
    Bytes empty_length = isa_rom(4);
    empty_length[2] = 0;
    Bytes short_file = isa_rom(8);
    short_file.resize(3 * 512);
    short_file.back() = 0;
    short_file.back() = static_cast<uint8_t>(0x100 - byte_sum(short_file, 0, 3 * 512));
    Bytes long_rom(0x9000, 0);
    long_rom[0] = 0x55, long_rom[1] = 0xAA, long_rom[2] = 0x48;
    long_rom[0x7FFF] = static_cast<uint8_t>(0x100 - byte_sum(long_rom, 0, 0x8000));
    long_rom[0x8800] = 0x42;  // beyond the bytes read: not summed
    Bytes bad_sum = isa_rom(4);
    bad_sum[100] ^= 1;
    const struct {
        const char* name;
        Bytes rom;
        bool accepted;
    } cases[] = {{"zero.rom", empty_length, true}, {"short.rom", short_file, true},
                 {"long.rom", long_rom, true}, {"bad.rom", bad_sum, false}};
    for (const auto& c : cases) {
        write_file(c.name, c.rom);
        const RunResult run = kesto({"/isa", c.name});
        const bool refused = run.out.find(std::string("CAUTION: ") + c.name + " file is not BIOS ROM") != std::string::npos;
        EXPECT_EQ(!refused, c.accepted) << c.name << ": " << run.out;
    }
    const auto modules = chain();
    ASSERT_EQ(chain_segments(modules), (std::vector<uint16_t>{0x40A4, 0x40A5, 0x40A6}));
    EXPECT_EQ(unpacked(modules[2].module), long_rom);
    expect_check_bytes();
}

}  // namespace
}  // namespace kesto::test
