// Whole runs of the tool on hostile images. The input is a list of patches laid over a valid
// 512 KB image (system BIOS, a VGA, two PCI ROMs, a logo and a micro code member, micro code units
// for the boot block, a boot-block VGA room): each patch is a 3-byte offset, a length byte and that
// many bytes. Every run lists the image, extracts, releases with scripted answers, adds a small PCI
// ROM and writes a boot-block VGA ROM. Each run may change only the bytes its operations own (the
// compressed area up to area_end, the two check bytes, the boot-block VGA room), never the image's
// length, and leaves no scratch file but those the tool keeps by design.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "codec/little_endian.h"
#include "components/boot_block_vga.h"
#include "driver/operations.h"
#include "driver/run_driver.h"
#include "image/image_probe.h"
#include "platform/console.h"
#include "tests/support/image_builder.h"
#include "tests/support/test_files.h"

namespace {

using kesto::test::Bytes;

constexpr char kImageName[] = "image.bin";
constexpr uint32_t kMicrocodeUnits = 0x7C000;  // bank 7, offset 0xC000: boot block word 0xC007
constexpr uint32_t kVgaMarker = 0x7D000;       // room from 0x7D010 up to area_base + 0x1E000

// Ends the run with a report when an invariant does not hold.
void require(bool holds, const char* invariant) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

// Gives bytes counting up from seed, the stand-in for a component's data.
Bytes counting(size_t length, uint8_t seed) {
    Bytes data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(seed + i * 5 + i / 7);
    return data;
}

// Gives the valid image that the patches are laid over.
Bytes base_image() {
    using namespace kesto::test;
    ImagePlan plan;
    plan.modules = {
        packed_member(pci_option_rom(8, 0x1234, 0x1111, 0x40), "VGA.ROM", 0x4080, 0),
        packed_member(pci_option_rom(4, 0x8086, 0x100E, 0x21), "E1000.ROM", 0x4086, 0),
        stored_member(counting(300, 3), "LOGO.BMP", 0x4000, 0),
        packed_member(pci_option_rom(2, 0x10EC, 0x8139, 0x33), "RTL.ROM", 0x4087, 0),
        packed_member(microcode_unit(0x21, 0x0650, 1), "CPUCODE.BIN", 0x4001, 0),
    };
    plan.boot_block->microcode_word = 0xC007;
    plan.raw.push_back({kMicrocodeUnits, microcode_unit(0x11, 0x0F29, 4)});
    plan.raw.push_back({kVgaMarker, boot_vga_marker()});
    return build_consistent_image(plan);
}

// Gives the image with the input's patches laid over it.
Bytes patched_image(const Bytes& base, const uint8_t* data, size_t size) {
    Bytes image = base;
    size_t at = 0;
    while (at + 4 <= size) {
        const uint32_t offset = (uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16) %
                                static_cast<uint32_t>(image.size());
        const size_t length = std::min<size_t>(data[at + 3], size - at - 4);
        at += 4;
        const size_t fits = std::min(length, image.size() - offset);
        std::copy_n(data + at, fits, image.begin() + offset);
        at += length;
    }
    return image;
}

// Gives, per byte of the image, whether a run may change it: what the probe finds for the
// compressed area, the check bytes and the boot-block VGA room.
std::vector<bool> owned_bytes(size_t image_size) {
    std::vector<bool> owned(image_size, false);
    std::vector<uint8_t> work_buffer;
    kesto::BiosImage image;
    if (kesto::probe_image(kImageName, work_buffer, image) != kesto::ProbeStatus::ok) return owned;
    const auto mark = [&](int64_t from, int64_t to) {
        for (int64_t at = std::max<int64_t>(from, 0); at < std::min<int64_t>(to, image_size); ++at) owned[at] = true;
    };
    mark(std::min(image.area_start, image.first_module_offset), image.area_end);
    if (image.boot_block_found) {
        const int64_t check = kesto::check_byte_offset(image);
        mark(check, check + 2);
    }
    if (const auto room = kesto::find_boot_vga_marker(image.image_stream.get(), image.area_base)) {
        mark(int64_t{image.area_base} + *room, int64_t{image.area_base} + kesto::kBootVgaLimit);
    }
    return owned;
}

// Runs the tool once with the answers as its standard input and checks what it changed.
void checked_run(const std::vector<std::string>& args, const std::string& answers) {
    const Bytes before = kesto::test::read_file(kImageName).value();
    const std::vector<bool> owned = owned_bytes(before.size());

    std::FILE* sink = std::fopen("/dev/null", "w");
    std::FILE* input = std::fopen("answers.txt", "w+");
    require(sink && input, "the console streams open");
    std::fputs(answers.c_str(), input);
    std::rewind(input);
    kesto::Console console;
    console.out = sink;
    console.err = sink;
    console.in = input;
    kesto::Codec codec(kesto::CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    kesto::run_tool(args, {}, console, codec, kesto::default_operations());
    kesto::console_flush(console);
    std::fclose(sink);
    std::fclose(input);
    std::remove("answers.txt");

    const Bytes after = kesto::test::read_file(kImageName).value();
    require(after.size() == before.size(), "the image keeps its length");
    for (size_t at = 0; at < after.size(); ++at) {
        require(after[at] == before[at] || owned[at], "only owned bytes of the image change");
    }
}

// The runs' inputs, and the files the tool keeps by design: the extracted file, the copy of the
// last member a listing or release passed, the prepared module and the last unpacked data.
const std::set<std::string>& files_of_the_runs() {
    static const std::set<std::string> files = {kImageName,      "add.rom",  "vga.rom",     "out.bin",
                                                "FILE_BUF.BIN", "bios.rom", "original.tmp"};
    return files;
}

// The kept files that one input's runs made.
const std::set<std::string>& files_made_by_the_runs() {
    static const std::set<std::string> files = {"out.bin", "FILE_BUF.BIN", "bios.rom", "original.tmp"};
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/kesto_image_fuzz_XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
    kesto::test::write_file("add.rom", kesto::test::pci_option_rom(2, 0x1AF4, 0x1000, 0x55));
    kesto::test::write_file("vga.rom", kesto::test::option_rom(4));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Bytes base = base_image();
    kesto::test::write_file(kImageName, patched_image(base, data, size));

    checked_run({"kesto", kImageName, "/d"}, "");
    checked_run({"kesto", kImageName, "/pci", "extract"}, "Aout.bin\n");
    checked_run({"kesto", kImageName, "/pci", "release", "/logo", "release"}, "B\n");
    checked_run({"kesto", kImageName, "/pci", "add.rom", "/d"}, "");
    checked_run({"kesto", kImageName, "/btvga", "vga.rom", "/vga", "release", "/cpucode", "extract"}, "out.bin\n");

    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (files_of_the_runs().count(name) == 0) std::fprintf(stderr, "left behind: %s\n", name.c_str());
        require(files_of_the_runs().count(name) == 1, "no scratch file is left behind");
        if (files_made_by_the_runs().count(name) == 1) std::filesystem::remove(entry.path());
    }
    return 0;
}
