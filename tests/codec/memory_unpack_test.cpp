// Unpacking one member from bytes in memory, kept whole or handed over a chunk at a time: the
// same bytes as the file unpacker, checked against the header's CRC and sizes, and every fault of
// a damaged member reported, not fatal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/little_endian.h"
#include "codec/lh5_format.h"
#include "codec/file_codec.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "codec/unpack_sink.h"
#include "tests/codec/lh5_stream_builder.h"
#include "tests/support/sample_data.h"
#include "tests/support/test_files.h"

namespace kesto::test {
namespace {

// Unpacks the member from a copy that holds exactly its first `available` bytes, so that a read
// past them would leave the copy. Unpacks it a chunk at a time as well, which must give the same
// figures, and chunks of kDataBufferSize bytes but the last that make up the same bytes (on a bad
// table, those decoded before it).
MemoryUnpack unpack_first(Codec& codec, const Bytes& module, size_t available) {
    const Bytes exact(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(available));
    MemoryUnpack whole = unpack_member_in_memory(codec, exact.data(), exact.size());

    Bytes chunked;
    bool short_chunk_taken = false;
    ChunkSink sink([&](const uint8_t* bytes, size_t n) {
        EXPECT_FALSE(short_chunk_taken) << "a chunk of " << n << " bytes after a short one";
        short_chunk_taken = n != kDataBufferSize;
        chunked.insert(chunked.end(), bytes, bytes + n);
    });
    const UnpackReport in_chunks = unpack_member(codec, exact.data(), exact.size(), sink);
    EXPECT_EQ(in_chunks.fault, whole.fault);
    EXPECT_EQ(in_chunks.method_byte, whole.method_byte);
    EXPECT_EQ(in_chunks.unpacked_size, whole.unpacked_size);
    EXPECT_EQ(in_chunks.packed_size, whole.packed_size);
    EXPECT_EQ(in_chunks.stored_crc, whole.stored_crc);
    EXPECT_EQ(in_chunks.data_crc, whole.data_crc);
    EXPECT_EQ(in_chunks.crc_matches, whole.crc_matches);
    EXPECT_EQ(in_chunks.size_matches, whole.size_matches);
    EXPECT_EQ(in_chunks.read_past_packed_data, whole.read_past_packed_data);
    EXPECT_EQ(chunked, whole.fault == MemberFault::bad_table ? whole.decoded_before_fault : whole.data);
    return whole;
}

// The member without its terminator byte: nothing behind it to read.
size_t member_bytes(const Bytes& module) { return module.size() - 1; }

void expect_sound(const MemoryUnpack& got, const Bytes& data, const std::string& what) {
    ASSERT_TRUE(got.ok()) << what << ": " << member_fault_text(got.fault, got.method_byte);
    EXPECT_EQ(got.data, data) << what;
    EXPECT_EQ(got.unpacked_size, data.size()) << what;
    EXPECT_TRUE(got.crc_matches) << what;
    EXPECT_TRUE(got.size_matches) << what;
    EXPECT_FALSE(got.read_past_packed_data) << what;
}

TEST(MemoryUnpack, GivesBackWhatThePackerPackedAndAgreesWithTheFileUnpacker) {
    ScratchDir dir;
    CapturedCodec captured;
    std::vector<Bytes> samples = {{}, {1}, Bytes(300, 'x'), random_bytes(5000)};  // random: stored
    for (size_t size : {8191, 8192, 8193, 100000}) {
        samples.push_back(text_like(size, static_cast<uint32_t>(size)));
        samples.push_back(binary_like(size, static_cast<uint32_t>(size)));
    }
    for (const Bytes& data : samples) {
        const Bytes module = packed_module(captured.codec, data);
        const std::string what = std::to_string(data.size()) + " bytes";
        expect_sound(unpack_first(captured.codec, module, member_bytes(module)), data, what);
        // Within an image the next member follows; its bytes play no part.
        Bytes followed = module;
        followed.insert(followed.end(), module.begin(), module.end());
        expect_sound(unpack_first(captured.codec, followed, followed.size()), data, what + " followed");
        unpack_module(captured.codec, "bios.rom");
        EXPECT_EQ(read_file("original.tmp"), data) << what;
    }
}

// Bit flips in the data, found by the CRC; the member still unpacks to its full size.
TEST(MemoryUnpack, AFlippedDataBitShowsAsACrcMismatch) {
    ScratchDir dir;
    CapturedCodec captured;
    for (const Bytes& data : {random_bytes(3000), text_like(20000)}) {
        Bytes module = packed_module(captured.codec, data);
        const size_t data_at = size_t{module[member_offset::header_size]} + 2;
        const bool stored = module[member_offset::method_id + 3] == '0';
        // In packed data, a bit of the last token rather than of a block header.
        module[module.size() - 3] ^= 0x10;
        const MemoryUnpack got = unpack_first(captured.codec, module, member_bytes(module));
        ASSERT_TRUE(got.ok()) << stored << member_fault_text(got.fault, got.method_byte);
        EXPECT_EQ(got.data.size(), data.size()) << stored;
        EXPECT_NE(got.data, data) << stored;
        EXPECT_FALSE(got.crc_matches) << stored;
        EXPECT_EQ(got.stored_crc, load_le16(module.data() + data_at - 5)) << stored;
    }
}

// A single-code block of 'A' whose symbol count asks for more codes than the packed data holds.
TEST(MemoryUnpack, CodesThatRunPastThePackedDataAreFlagged) {
    CapturedCodec captured;
    BlockCodes codes;
    codes.symbols = {{'A', 1}, {'B', 1}};  // A is 0, B is 1
    codes.distances = {{0, 0}};
    BitWriter out;
    write_block_header(out, 2000, codes);
    // The block's 2000 one-bit codes: all of them inside the packed data, then only the header.
    BitWriter whole = out;
    for (int i = 0; i < 2000; ++i) whole.put(1, 0);
    const Bytes sound = module_file(whole.bytes, 2000, "-lh5-", crc_of(Bytes(2000, 'A')));
    expect_sound(unpack_first(captured.codec, sound, member_bytes(sound)), Bytes(2000, 'A'), "whole");

    const Bytes cut = module_file(out.bytes, 2000, "-lh5-", crc_of(Bytes(2000, 'A')));
    const MemoryUnpack got = unpack_first(captured.codec, cut, member_bytes(cut));
    ASSERT_TRUE(got.ok());
    // The file unpacker reads zero bits there too: the same bytes, but the member is damaged.
    EXPECT_EQ(got.data, Bytes(2000, 'A'));
    EXPECT_TRUE(got.read_past_packed_data);
    EXPECT_FALSE(got.size_matches);
}

// A stored member whose packed_size differs from its unpacked_size is taken for unpacked_size
// bytes, as the file unpacker takes it, and shows the difference.
TEST(MemoryUnpack, StoredSizesThatDisagreeAreShown) {
    const Bytes data = random_bytes(100);
    Bytes module = module_file(data, 100, "-lh0-", crc_of(data));
    module[member_offset::packed_size] = 99;
    store_header_sum(module.data());
    CapturedCodec captured;
    const MemoryUnpack got = unpack_first(captured.codec, module, module.size());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.data, data);
    EXPECT_TRUE(got.crc_matches);
    EXPECT_FALSE(got.size_matches);
}

TEST(MemoryUnpack, DamagedMembersAreReportedAndTheNextOneStillUnpacks) {
    ScratchDir dir;
    CapturedCodec captured;
    const Bytes data = text_like(30000);
    const Bytes sound = packed_module(captured.codec, data);
    const size_t header_bytes = size_t{sound[member_offset::header_size]} + 2;

    // Sets a header field and sums the header again.
    const auto with = [&](size_t offset, std::vector<uint8_t> bytes) {
        Bytes module = sound;
        std::copy(bytes.begin(), bytes.end(), module.begin() + static_cast<std::ptrdiff_t>(offset));
        store_header_sum(module.data());
        return module;
    };
    BitWriter bad_stream;
    bad_stream.put(kBlockCountBits, 100);
    // Nineteen code-length codes of 5 bits: an incomplete code.
    write_small_lengths(bad_stream, std::vector<unsigned>(19, 5), kLengthCodeCountBits, kLengthCodeSpecialIndex);
    bad_stream.put(32, 0);
    const Bytes bad_table = module_file(bad_stream.bytes, 5000);
    const Bytes too_short = with(member_offset::header_size, {17});
    Bytes flipped_header = sound;
    flipped_header[member_offset::name] ^= 0x01;
    const uint32_t over_cap = kLargestMemoryUnpack + 1;
    const Bytes stored = module_file(data, static_cast<uint32_t>(data.size()), "-lh0-", crc_of(data));

    struct Case {
        const char* what;
        Bytes module;
        size_t available;
        MemberFault fault;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no byte at all", sound, 0, MemberFault::no_member, "No member"},
        {"terminator", Bytes{0, 0x55}, 2, MemberFault::no_member, "No member"},
        {"header cut short", sound, header_bytes - 1, MemberFault::truncated_header, "Truncated header"},
        {"H of 17", too_short, too_short.size(), MemberFault::header_too_short, "Header too short"},
        {"header byte changed", flipped_header, sound.size(), MemberFault::header_sum, "Header sum error"},
        {"method 6", with(member_offset::method_id + 3, {'6'}), sound.size(), MemberFault::unknown_method,
         "Unknown method: 54"},
        {"method bytes not -lh?-", with(member_offset::method_id + 4, {'x'}), sound.size(),
         MemberFault::unknown_method, "Unknown method: 53"},
        {"packed data cut short", sound, member_bytes(sound) - 1, MemberFault::truncated_data, "Truncated data"},
        {"stored data cut short", stored, member_bytes(stored) - 1, MemberFault::truncated_data, "Truncated data"},
        {"unpacked size over 16 MB",
         with(member_offset::unpacked_size,
              {uint8_t(over_cap), uint8_t(over_cap >> 8), uint8_t(over_cap >> 16), uint8_t(over_cap >> 24)}),
         sound.size(), MemberFault::too_large, "Unpacked size over 16 MB"},
        {"bad table", bad_table, member_bytes(bad_table), MemberFault::bad_table, "Bad table"},
    };
    for (const Case& c : cases) {
        const MemoryUnpack got = unpack_first(captured.codec, c.module, c.available);
        EXPECT_EQ(got.fault, c.fault) << c.what;
        EXPECT_EQ(member_fault_text(got.fault, got.method_byte), c.text) << c.what;
        EXPECT_TRUE(got.data.empty()) << c.what;
        EXPECT_FALSE(got.crc_matches) << c.what;
        // The codec goes on with the next member as if nothing had happened.
        expect_sound(unpack_first(captured.codec, sound, member_bytes(sound)), data, c.what);
    }
    EXPECT_EQ(captured.out.find("Unknown method"), std::string::npos);
    EXPECT_EQ(captured.err.find("Unknown method"), std::string::npos);
}

}  // namespace
}  // namespace kesto::test
