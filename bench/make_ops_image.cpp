// Makes the material of bench/ops.sh in a folder: "ops.bin", a 1 MB image whose chain holds 29
// packed modules (system BIOS, two logos, micro code, 6 VGA, 12 PCI and 4 ISA ROMs, OEM and ACPI
// data), with the Debian seabios and ipxe-qemu option ROMs where they are installed and generated
// ones elsewhere; "members.lzh", an LZH archive of the same members; and "add_pci.rom", a PCI ROM
// of a device that the image does not hold yet. "ops16.bin" is a 16 MB image of the same chain,
// whose free room is 15 MB larger.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/image_builder.h"
#include "tests/support/sample_data.h"
#include "tests/support/test_files.h"

namespace {

using namespace kesto::test;

// Gives the installed ROM, or the generated stand-in when it is missing.
Bytes rom_or(const std::string& path, const Bytes& stand_in) { return read_file(path).value_or(stand_in); }

// Gives the module of a component: its packed member with the terminator byte.
Bytes module(const Bytes& data, const std::string& name, uint16_t segment) {
    return packed_member(data, name, segment, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);

        ImagePlan plan;
        plan.size = 0x100000;
        plan.system_bios = module(rom_or("/usr/share/seabios/bios.bin", option_rom(255)), "SYSTEM.BIN", 0x5000);
        std::vector<Bytes>& modules = plan.modules;
        modules.push_back(module(sixteen_colour_bitmap(160, 48), "LOGO.BMP", 0x4000));
        modules.push_back(module(sixteen_colour_bitmap(136, 126), "EPA.BMP", 0x4002));
        Bytes microcode;
        for (uint32_t i = 0; i < 4; ++i) {
            const Bytes unit = microcode_unit(0x10 + i, 0x0650 + i, 1);
            microcode.insert(microcode.end(), unit.begin(), unit.end());
        }
        modules.push_back(module(microcode, "CPUCODE.BIN", 0x4001));

        const std::vector<std::string> vga = {"ati", "bochs-display", "cirrus", "qxl", "stdvga", "virtio"};
        for (size_t i = 0; i < vga.size(); ++i) {
            const Bytes stand_in = pci_option_rom(64, 0x1234, static_cast<uint16_t>(0x2000 + i));
            modules.push_back(module(rom_or("/usr/share/seabios/vgabios-" + vga[i] + ".bin", stand_in),
                                     "VGA" + std::to_string(i) + ".ROM", static_cast<uint16_t>(0x4080 + i)));
        }
        const std::vector<std::string> pxe = {"e1000", "e1000e", "eepro100", "ne2k_pci", "pcnet", "rtl8139", "virtio", "vmxnet3"};
        for (size_t i = 0; i < 12; ++i) {
            const Bytes stand_in = pci_option_rom(96, 0x8086, static_cast<uint16_t>(0x3000 + i), static_cast<uint8_t>(i));
            const Bytes rom = i < pxe.size() ? rom_or("/usr/lib/ipxe/qemu/pxe-" + pxe[i] + ".rom", stand_in) : stand_in;
            modules.push_back(module(rom, "PCI" + std::to_string(i) + ".ROM", static_cast<uint16_t>(0x4086 + i)));
        }
        for (size_t i = 0; i < 4; ++i) {
            const Bytes rom = i == 0 ? rom_or("/usr/share/seabios/vgabios-isavga.bin", isa_rom(64))
                                     : isa_rom(16, static_cast<uint8_t>(0x30 + i));
            modules.push_back(module(rom, "ISA" + std::to_string(i) + ".ROM", static_cast<uint16_t>(0x40A0 + i)));
        }
        modules.push_back(module(text_like(40000, 1), "OEM0.BIN", 0x4012));
        modules.push_back(module(text_like(20000, 2), "OEM1.BIN", 0x4013));
        modules.push_back(module(binary_like(30000, 3), "ACPITBL.BIN", 0x4003));

        write_file("ops.bin", build_consistent_image(plan));
        plan.size = 0x1000000;
        write_file("ops16.bin", build_consistent_image(plan));
        // An archive is the members back to back, closed by one zero byte.
        Bytes archive;
        archive.insert(archive.end(), plan.system_bios->begin(), plan.system_bios->end() - 1);
        for (const Bytes& member : modules) archive.insert(archive.end(), member.begin(), member.end() - 1);
        archive.push_back(0);
        write_file("members.lzh", archive);
        write_file("add_pci.rom", pci_option_rom(64, 0xABCD, 0x0001, 0x77));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
