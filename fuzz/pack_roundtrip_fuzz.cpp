// Packs arbitrary bytes into a prepared module file and unpacks it again: the bytes must come
// back unchanged. The first input byte asks for the rest to be repeated with small changes, so
// that short inputs also reach the sliding of the window and long matches.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/file_codec.h"
#include "codec/module_codec.h"
#include "fuzz/scratch_folder.h"

namespace {

constexpr size_t kLargestInput = 40 * 1024;

// Gives the component to pack: the input after its first byte, repeated as that byte asks.
std::vector<uint8_t> component_from(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    const unsigned repeats = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (bytes.empty()) return bytes;
    const size_t part = bytes.size();
    for (unsigned r = 1; r <= repeats && bytes.size() + part <= kLargestInput; ++r) {
        const size_t start = bytes.size();
        bytes.insert(bytes.end(), data + 1, data + size);
        bytes[start + (r * 7919) % part] = static_cast<uint8_t>(r);
    }
    return bytes;
}

bool write_whole(const char* path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> read_whole(const char* path) {
    std::vector<uint8_t> bytes;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return bytes;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The packer writes into the current directory: give it a folder of its own.
    kesto::fuzz::prepare_scratch_folder(argc, argv, "pack-roundtrip");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kesto::fuzz::InScratchFolder here;
    // One codec for the whole run, as in the tool: the work areas carry over between members.
    static kesto::Codec codec(kesto::CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    const std::vector<uint8_t> component = component_from(data, size);
    if (!write_whole("component.bin", component)) std::abort();
    std::string source = "component.bin";
    kesto::pack_module(codec, source, "COMPONENT.BIN", "4001:0", "bios.rom");
    kesto::unpack_module(codec, "bios.rom");
    if (read_whole("original.tmp") != component) std::abort();
    return 0;
}
