// The option ROM checks and comparisons, and the EXE header rule.
#include <gtest/gtest.h>

#include "formats/exe_header.h"
#include "formats/option_rom.h"
#include "platform/files.h"
#include "tests/support/image_builder.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using test::Bytes;

TEST(OptionRom, SignatureAndIsaSum) {
    Bytes two_bytes{0x55, 0xAA};
    Bytes wrong_order{0xAA, 0x55, 0};
    Bytes good = test::isa_rom(2);
    Bytes bad = good;
    bad[7] ^= 0x80;
    Bytes beyond_declared = good;
    beyond_declared.push_back(0x01);  // bytes past byte 2 x 512 are not summed
    EXPECT_TRUE(has_rom_signature(two_bytes));
    EXPECT_FALSE(has_rom_signature(wrong_order));
    EXPECT_FALSE(has_rom_signature(Bytes{0x55}));
    EXPECT_TRUE(isa_sum_is_zero(good));
    EXPECT_FALSE(isa_sum_is_zero(bad));
    EXPECT_TRUE(isa_sum_is_zero(beyond_declared));
    EXPECT_FALSE(isa_sum_is_zero(two_bytes)) << "no length byte to go by";
}

// Gives the IDs that read_pci_device_ids finds in a file of those bytes.
std::optional<PciDeviceIds> ids_of(const Bytes& rom) {
    test::write_file("rom.bin", rom);
    FileHandle file = open_for_reading("rom.bin");
    return read_pci_device_ids(file.get());
}

TEST(OptionRom, DeviceIdsComeFromWhereverTheRomPlacesItsPciDataStructure) {
    test::ScratchDir dir;
    const Bytes a = test::pci_option_rom(4, 0x8086, 0x100E, 1);
    // A structure beyond the first 32 KB, as in 39 KB VGA ROMs that keep it at 0x99DC.
    Bytes far(0x9C00, 0);
    far[0] = 0x55, far[1] = 0xAA, far[0x18] = 0xDC, far[0x19] = 0x99;
    far[0x99DC + 4] = 0x86, far[0x99DC + 5] = 0x80, far[0x99DC + 6] = 0x0E, far[0x99DC + 7] = 0x10;
    Bytes cut = far;
    cut.resize(0x99DC + 7);  // the device ID's last byte is missing

    EXPECT_EQ(ids_of(a), (PciDeviceIds{0x86, 0x80, 0x0E, 0x10}));
    EXPECT_EQ(ids_of(far), ids_of(a));
    EXPECT_TRUE(same_pci_device(ids_of(far), ids_of(a)));
    EXPECT_FALSE(same_pci_device(ids_of(test::pci_option_rom(4, 0x8086, 0x100F, 3)), ids_of(a)));
    EXPECT_EQ(ids_of(cut), std::nullopt);
    EXPECT_EQ(ids_of(Bytes(0x19, 0)), std::nullopt) << "no room for the pointer";
    EXPECT_FALSE(same_pci_device(std::nullopt, std::nullopt)) << "two ROMs without IDs are not the same device";
}

TEST(OptionRom, SameIsaRomNeedsEveryByteOfTheSample) {
    const Bytes rom = test::isa_rom(2);
    Bytes longer = rom;
    longer.push_back(9);
    Bytes shorter(rom.begin(), rom.end() - 1);
    EXPECT_TRUE(same_isa_rom(rom, longer));
    EXPECT_FALSE(same_isa_rom(rom, shorter));
    EXPECT_FALSE(same_isa_rom(rom, test::isa_rom(2, 0x23)));
}

TEST(ExeHeader, StrippedImageStartsAfterTheHeaderParagraphs) {
    test::ScratchDir dir;
    const Bytes image(70000, 0x90);  // more than one copy buffer
    Bytes header_past_end = test::dos_program(Bytes{1, 2, 3}, 2);
    header_past_end[9] = 0x10;
    const struct {
        Bytes program;
        Bytes stripped;
    } cases[] = {
        {test::dos_program(image, 2), image},
        {header_past_end, {}},
        {test::dos_program(Bytes{}, 2), {}},
        {Bytes{'M', 'Z', 0}, {}},                         // no room for the length word
    };
    for (const auto& c : cases) {
        test::write_file("prog.exe", c.program);
        ASSERT_TRUE(write_stripped_copy("prog.exe", "out.bin"));
        EXPECT_EQ(*test::read_file("out.bin"), c.stripped);
    }
    EXPECT_FALSE(write_stripped_copy("missing.exe", "out.bin"));
    EXPECT_TRUE(is_dos_program(Bytes{'M', 'Z'}));
    EXPECT_FALSE(is_dos_program(Bytes{'M'}));
    EXPECT_TRUE(is_bitmap(Bytes{'B', 'M', 0}));
}

}  // namespace
}  // namespace kesto
