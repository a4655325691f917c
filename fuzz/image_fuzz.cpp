// Whole runs of the tool on hostile images. The input is a list of patches laid over a valid
// 512 KB image (system BIOS, a VGA, two PCI ROMs, a logo and a micro code member, micro code units
// for the boot block, a boot-block VGA room): each patch is a 3-byte offset, a length byte and that
// many bytes. Every run lists the image, extracts, releases with scripted answers, adds a small PCI
// ROM and writes a boot-block VGA ROM. Each run may change only the bytes its operations own (the
// compressed area up to area_end, the two check bytes, the boot-block VGA room), never the image's
// length; every module of the chain that is not of a kind the run releases or replaces is still in
// the chain afterwards, byte for byte; and the runs leave no scratch file but those the tool keeps
// by design. The runs share one scratch folder, kept for the whole process.

// GCC 12 at -O3 sees a bound beyond any object in the memcmp that orders the byte vectors of the
// module sets below, a false positive; set before the includes, so that it covers the library's
// inlined comparison too.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "codec/little_endian.h"
#include "driver/operations.h"
#include "driver/run_driver.h"
#include "image/boot_vga_room.h"
#include "image/image_probe.h"
#include "platform/console.h"
#include "fuzz/scratch_folder.h"
#include "tests/support/chain_reader.h"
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

// What a run may change: the ranges of bytes (what the probe finds for the compressed area, the check
// bytes and the boot-block VGA room), and where the chain lies.
struct Owned {
    std::vector<std::pair<size_t, size_t>> ranges;  // from, to
    uint32_t chain_start = 0;
    uint32_t area_end = 0;
};

Owned owned_bytes(size_t image_size) {
    Owned result;
    std::vector<uint8_t> work_buffer;
    kesto::BiosImage image;
    if (kesto::probe_image(kImageName, work_buffer, image) != kesto::ProbeStatus::ok) return result;
    result.chain_start = static_cast<uint32_t>(image.first_module_offset);
    result.area_end = static_cast<uint32_t>(image.area_end);
    const auto mark = [&](int64_t from, int64_t to) {
        const auto size = static_cast<int64_t>(image_size);
        from = std::clamp<int64_t>(from, 0, size);
        to = std::clamp<int64_t>(to, from, size);
        result.ranges.emplace_back(static_cast<size_t>(from), static_cast<size_t>(to));
    };
    mark(std::min(image.area_start, image.first_module_offset), image.area_end);
    if (image.boot_block_found) {
        const int64_t check = kesto::check_byte_offset(image);
        mark(check, check + 2);
    }
    if (const auto room = kesto::find_boot_vga_marker(image.image_stream.get(), image.area_base)) {
        mark(int64_t{image.area_base} + *room, int64_t{image.area_base} + kesto::kBootVgaLimit);
    }
    return result;
}

// The load segments of the modules that a run may release or replace.
struct SegmentRange {
    uint16_t first = 0;
    uint16_t last = 0;
};
constexpr SegmentRange kLogo{0x4000, 0x4000};
constexpr SegmentRange kVgaSlots{0x4080, 0x4085};
constexpr SegmentRange kPciSlots{0x4086, 0x409F};
// An add of an option ROM replaces a module of the same device in any VGA, PCI or ISA slot.
constexpr SegmentRange kAllSlots{0x4080, 0x40A7};

// Checks that every module of the chain before the run whose segment lies in none of the ranges is
// in the chain after it, byte for byte, as often as before.
void require_untouched_modules_kept(const Bytes& before, const Bytes& after, const Owned& owned,
                                    const std::vector<SegmentRange>& touched) {
    using kesto::test::read_chain;
    std::multiset<Bytes> kept;
    for (const auto& entry : read_chain(after, owned.chain_start, owned.area_end)) kept.insert(entry.module);
    for (const auto& entry : read_chain(before, owned.chain_start, owned.area_end)) {
        const bool may_go = std::any_of(touched.begin(), touched.end(), [&](const SegmentRange& range) {
            return entry.segment >= range.first && entry.segment <= range.last;
        });
        if (may_go) continue;
        const auto found = kept.find(entry.module);
        require(found != kept.end(), "every module the run did not name stays, byte for byte");
        kept.erase(found);
    }
}

// Runs the tool once with the answers as its standard input and checks what it changed; modules
// whose segments lie in the touched ranges may be released or replaced. image holds the image file's
// bytes before the run, and after it on return.
void checked_run(Bytes& image, const std::vector<std::string>& args, const std::string& answers,
                 const std::vector<SegmentRange>& touched = {}) {
    const Bytes before = std::move(image);
    const Owned owned = owned_bytes(before.size());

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

    image = kesto::test::read_file(kImageName).value();
    const Bytes& after = image;
    require(after.size() == before.size(), "the image keeps its length");
    // Range by range rather than byte by byte: every comparison costs the fuzzer's tracing.
    std::vector<std::pair<size_t, size_t>> owned_ranges = owned.ranges;
    std::sort(owned_ranges.begin(), owned_ranges.end());
    size_t unowned_from = 0;
    owned_ranges.emplace_back(after.size(), after.size());
    for (const auto& [from, to] : owned_ranges) {
        if (from > unowned_from) {
            require(std::memcmp(after.data() + unowned_from, before.data() + unowned_from, from - unowned_from) == 0,
                    "only owned bytes of the image change");
        }
        unowned_from = std::max(unowned_from, to);
    }
    require_untouched_modules_kept(before, after, owned, touched);
}

// The runs' inputs, and the files the tool keeps by design: the extracted file (Aout.bin when the
// image holds one PCI module only, which asks for no choice), the copy of the last member a listing
// or release passed, the prepared module and the last unpacked data.
const std::set<std::string>& files_of_the_runs() {
    static const std::set<std::string> files = {kImageName,     "add.rom",      "vga.rom",  "out.bin",
                                                "Aout.bin",     "FILE_BUF.BIN", "bios.rom", "original.tmp"};
    return files;
}

// The kept files that one input's runs made.
const std::set<std::string>& files_made_by_the_runs() {
    static const std::set<std::string> files = {"out.bin", "Aout.bin", "FILE_BUF.BIN", "bios.rom", "original.tmp"};
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kesto::fuzz::prepare_scratch_folder(argc, argv, "image");
    const kesto::fuzz::InScratchFolder here;
    kesto::test::write_file("add.rom", kesto::test::pci_option_rom(2, 0x1AF4, 0x1000, 0x55));
    kesto::test::write_file("vga.rom", kesto::test::option_rom(4));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kesto::fuzz::InScratchFolder here;
    static const Bytes base = base_image();
    Bytes image = patched_image(base, data, size);
    kesto::test::write_file(kImageName, image);

    checked_run(image, {"kesto", kImageName, "/d"}, "");
    checked_run(image, {"kesto", kImageName, "/pci", "extract"}, "Aout.bin\n");
    checked_run(image, {"kesto", kImageName, "/pci", "release", "/logo", "release"}, "B\n", {kPciSlots, kLogo});
    checked_run(image, {"kesto", kImageName, "/pci", "add.rom", "/d"}, "", {kAllSlots});
    checked_run(image, {"kesto", kImageName, "/btvga", "vga.rom", "/vga", "release", "/cpucode", "extract"}, "out.bin\n",
                {kVgaSlots});

    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (files_of_the_runs().count(name) == 0) std::fprintf(stderr, "left behind: %s\n", name.c_str());
        require(files_of_the_runs().count(name) == 1, "no scratch file is left behind");
        if (files_made_by_the_runs().count(name) == 1) std::filesystem::remove(entry.path());
    }
    return 0;
}
