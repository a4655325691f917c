// Makes the material of the demo in a folder: a sample system BIOS image from the test image
// builder (system BIOS, CPU micro code and an OEM module, room for more), a 16-colour bitmap for
// the logo, and a generated VGA ROM for machines without a real one.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tests/support/image_builder.h"
#include "tests/support/test_files.h"

int main(int argc, char** argv) {
    using namespace kesto::test;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        ImagePlan plan;
        Bytes microcode = microcode_unit(0x17, 0x0652, 1);
        const Bytes mobile = microcode_unit(0x2A, 0x0686, 2);
        microcode.insert(microcode.end(), mobile.begin(), mobile.end());
        plan.modules = {stored_member(microcode, "CPUCODE.BIN", 0x4001, 0),
                        stored_member(Bytes(1500, 0xC3), "OEMCODE.BIN", 0x4012, 0)};
        write_file(folder / "sample.bin", build_consistent_image(plan));
        write_file(folder / "logo.bmp", sixteen_colour_bitmap(160, 48));
        write_file(folder / "generated_vga.rom", pci_option_rom(64, 0x1234, 0x1111));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
