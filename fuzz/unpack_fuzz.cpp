// Unpacks arbitrary bytes as a module file and in memory: the header reader and the lh5 decoder
// must end every input with output or one of their messages, never by touching memory outside their
// buffers or by running for ever. Works in a scratch folder, since the unpacker writes
// "original.tmp" in the current directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "codec/little_endian.h"
#include "codec/file_codec.h"
#include "codec/module_codec.h"
#include "codec/unpack_sink.h"
#include "codec/module_format.h"
#include "fuzz/scratch_folder.h"

namespace {

constexpr const char* kModuleFile = "FILE_BUF.STV";
// Larger components only take longer to decode: they reach no code that a smaller one misses.
constexpr uint32_t kLargestUnpackedSize = 1u << 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kesto::fuzz::prepare_scratch_folder(argc, argv, "unpack");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= kesto::member_offset::unpacked_size + 4 &&
        kesto::load_le32(data + kesto::member_offset::unpacked_size) > kLargestUnpackedSize) {
        return -1;  // not added to the corpus
    }
    const kesto::fuzz::InScratchFolder here;
    std::FILE* file = std::fopen(kModuleFile, "wb");
    if (!file) std::abort();
    if (std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();

    static kesto::Codec codec(kesto::CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    try {
        kesto::unpack_module(codec, kModuleFile);
    } catch (const kesto::CodecError&) {
        // A refused member: the message is the whole outcome.
    }
    // The same bytes unpacked in memory: never fatal, and never a read past the input, which the
    // fuzzer hands over in a buffer of exactly its size.
    const kesto::MemoryUnpack in_memory = kesto::unpack_member_in_memory(codec, data, size);
    if (in_memory.ok() && in_memory.data.size() != in_memory.unpacked_size) std::abort();
    return 0;
}
