// What the packer writes, the codec's own unpacker gives back byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/file_codec.h"
#include "codec/module_codec.h"
#include "codec/unpack_sink.h"
#include "tests/codec/lh5_stream_builder.h"
#include "tests/support/sample_data.h"
#include "tests/support/test_files.h"

namespace kesto::test {
namespace {

// Packs the bytes into "bios.rom" and unpacks them into "original.tmp" with one codec.
Bytes pack_and_unpack(CapturedCodec& captured, const Bytes& data) {
    packed_module(captured.codec, data);
    unpack_module(captured.codec, "bios.rom");
    return read_file("original.tmp").value_or(Bytes{0xEE});
}

TEST(RoundTrip, GeneratedDataOfEverySizeComesBackUnchanged) {
    ScratchDir dir;
    CapturedCodec captured;  // one codec for the run: work areas reused from member to member
    std::vector<Bytes> samples = {{}, {1}, {1, 2}, {7, 7, 7}, Bytes(300, 'x')};
    for (size_t size : {100, 8191, 8192, 8193, 8448, 8449, 16639, 16640, 16641, 100000}) {
        samples.push_back(text_like(size, static_cast<uint32_t>(size)));
        samples.push_back(binary_like(size, static_cast<uint32_t>(size)));
    }
    samples.push_back(random_bytes(50000));
    samples.push_back(Bytes(3 << 20, 0));
    samples.push_back(text_like(5 << 20, 11));
    samples.push_back(binary_like(2 << 20, 12));
    // Text with stretches of bytes that do not pack, then long repeats of what came before.
    Bytes mixed = text_like(40000, 13);
    const Bytes noise = random_bytes(20000, 14);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    for (int i = 0; i < 4; ++i) mixed.insert(mixed.end(), mixed.begin() + 1000, mixed.begin() + 9000);
    samples.push_back(mixed);
    for (const Bytes& data : samples) {
        EXPECT_EQ(pack_and_unpack(captured, data), data) << "size " << data.size();
    }
}

// Also unpacked in memory, straight from the prepared module's bytes.
TEST(RoundTrip, SystemOptionRomsComeBackUnchanged) {
    const auto roms = system_option_roms();
    if (roms.empty()) GTEST_SKIP() << "no option ROMs of the seabios or ipxe-qemu packages";
    ScratchDir dir;
    CapturedCodec captured;
    for (const auto& rom : roms) {
        const Bytes data = read_file(rom).value();
        EXPECT_EQ(pack_and_unpack(captured, data), data) << rom;
        const Bytes module = read_file("bios.rom").value();
        const MemoryUnpack in_memory = unpack_member_in_memory(captured.codec, module.data(), module.size());
        EXPECT_TRUE(in_memory.ok() && in_memory.crc_matches && in_memory.size_matches) << rom;
        EXPECT_EQ(in_memory.data, data) << rom;
    }
}

}  // namespace
}  // namespace kesto::test
