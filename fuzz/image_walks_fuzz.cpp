// Hostile images (hostile_image.h) for the walks over the chain: every run lists the image, then
// releases and extracts from it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "driver/operations.h"
#include "driver/run_driver.h"
#include "fuzz/hostile_image.h"
#include "fuzz/scratch_folder.h"
#include "platform/console.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Scratch files go to a folder of their own.
    kesto::fuzz::prepare_scratch_folder(argc, argv, "image-walks");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kesto::fuzz::InScratchFolder here;
    kesto::fuzz::write_hostile_image(data, size);

    // A VGA ROM whose length byte the input chooses.
    const uint8_t rom[4] = {0x55, 0xAA, size > 3 ? data[3] : uint8_t{1}, 0xCB};
    std::FILE* file = std::fopen("vga.rom", "wb");
    if (!file) std::abort();
    std::fwrite(rom, 1, sizeof rom, file);
    std::fclose(file);

    std::FILE* sink = std::fopen("/dev/null", "w");
    std::FILE* no_answers = std::fopen("/dev/null", "r");
    kesto::Console console;
    console.out = sink;
    console.err = sink;
    console.in = no_answers;  // every prompt reads the end of the input
    kesto::Codec codec(kesto::CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    const std::vector<std::vector<std::string>> runs = {
        {"kesto", "image.bin", "/d"},
        {"kesto", "image.bin", "/pci", "extract", "/oem0", "release", "/cpucode", "extract"},
        {"kesto", "image.bin", "/btvga", "vga.rom", "/logo", "release"},
    };
    for (const auto& args : runs) kesto::run_tool(args, {}, console, codec, kesto::default_operations());
    console_flush(console);
    std::fclose(sink);
    std::fclose(no_answers);
    return 0;
}
