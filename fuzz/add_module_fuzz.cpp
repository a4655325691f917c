// Adds an option ROM or an OEM module to an image whose module chain is the fuzzer's bytes. The
// walk, the same-ROM tests that unpack what the chain holds, the removals and the space test must
// stay inside the image and the buffers whatever the chain says; fatal codec errors end the run
// as they do for the user.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "driver/operations.h"
#include "driver/run_driver.h"
#include "platform/console.h"
#include "fuzz/scratch_folder.h"

namespace {

constexpr size_t kImageSize = 0x30000;   // small layout: the chain runs from offset 0 to 0x10000
constexpr size_t kChainRoom = 0x10000;
constexpr size_t kBootBlock = 0x18000;
constexpr size_t kVersion = kImageSize - 0x1000;

// Writes a file whole.
void write_bytes(const char* name, const std::vector<uint8_t>& bytes) {
    if (std::FILE* f = std::fopen(name, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Gives an option ROM of four blocks with PCI IDs and a zero byte sum.
std::vector<uint8_t> sample_rom(uint8_t fill) {
    std::vector<uint8_t> rom(4 * 512, fill);
    rom[0] = 0x55, rom[1] = 0xAA, rom[2] = 4;
    rom[0x18] = 0x1C, rom[0x19] = 0;
    const uint8_t ids[] = {'P', 'C', 'I', 'R', 0x86, 0x80, 0x0E, 0x10};
    std::copy(std::begin(ids), std::end(ids), rom.begin() + 0x1C);
    rom.back() = 0;
    unsigned sum = 0;
    for (uint8_t b : rom) sum += b;
    rom.back() = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    return rom;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The scratch folder holds the files the turns add.
    kesto::fuzz::prepare_scratch_folder(argc, argv, "add-module");
    const kesto::fuzz::InScratchFolder here;
    write_bytes("rom.bin", sample_rom(0x11));
    write_bytes("oem.bin", std::vector<uint8_t>(300, 0x42));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const kesto::fuzz::InScratchFolder here;
    std::vector<uint8_t> image(kImageSize, 0xFF);
    std::copy(data + 1, data + std::min(size, kChainRoom + 1), image.begin());
    const std::string boot_block = "*BBSS*";
    std::copy(boot_block.begin(), boot_block.end(), image.begin() + kBootBlock);
    image[kBootBlock + 8] = 0x00, image[kBootBlock + 9] = 0xE0;
    image[kBootBlock + 12] = 0x00, image[kBootBlock + 13] = 0x00;
    const std::string version = "*MRB*";
    std::copy(version.begin(), version.end(), image.begin() + kVersion);
    image[kVersion + 10] = 0x60;
    write_bytes("image.bin", image);

    static const char* const kOptions[] = {"/vga", "/pci", "/isa", "/oem0"};
    const char* option = kOptions[data[0] % 4];
    const std::vector<std::string> args{"kesto", "image.bin", option, data[0] % 4 == 3 ? "oem.bin" : "rom.bin"};
    kesto::Console console = kesto::make_process_console();
    static std::FILE* null_output = std::fopen("/dev/null", "w");
    console.out = null_output;
    console.err = null_output;
    console.colour = false;
    kesto::Codec codec(kesto::CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    kesto::run_tool(args, {}, console, codec, kesto::default_operations());
    return 0;
}
