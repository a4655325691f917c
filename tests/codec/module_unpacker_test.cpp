// Unpacking the first member of a module file into "original.tmp".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "codec/crc16.h"
#include "codec/file_codec.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "tests/codec/lh5_stream_builder.h"
#include "tests/support/codec_errors.h"
#include "tests/support/sample_data.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using namespace kesto::test;
namespace fs = std::filesystem;

// A stored member copies unpacked_size bytes in 8192-byte chunks; packed_size plays no part.
TEST(ModuleUnpacker, StoredMembersAreCopiedByteForByte) {
    ScratchDir scratch;
    for (size_t size : {size_t{0}, size_t{1}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{3 * 8192},
                        size_t{3 * 8192 + 1}, size_t{100000}}) {
        const Bytes data = random_bytes(size, static_cast<unsigned>(size));
        Bytes module = module_file(data, static_cast<uint32_t>(size), "-lh0-");
        module[7] = 0x77;  // packed_size low byte: not consulted
        store_header_sum(module.data());
        EXPECT_EQ(unpack_bytes(module), data) << size << " bytes";
    }
}

TEST(ModuleUnpacker, EmptyComponentForEveryAcceptedMethod) {
    ScratchDir scratch;
    for (const char* method : {"-lh0-", "-lh4-", "-lh5-"}) {
        write_file("original.tmp", Bytes(10, 'x'));
        EXPECT_EQ(unpack_bytes(module_file(Bytes(7, 0xAB), 0, method)), Bytes()) << method;
    }
}

// Only the bytes written to "original.tmp" feed the CRC; the member's reads feed no counter.
TEST(ModuleUnpacker, CountsAndCrcFollowTheWrittenBytes) {
    ScratchDir scratch;
    const Bytes data = random_bytes(20000, 7);
    write_file("member.lzh", module_file(data, 20000, "-lh0-"));
    Codec codec(CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    write_file("other.lzh", module_file(Bytes(300, 'x'), 300, "-lh0-"));
    unpack_module(codec, "other.lzh");
    unpack_module(codec, "member.lzh");
    EXPECT_EQ(running_crc(codec), crc_of(data));
    EXPECT_EQ(unpacked_count(codec), 0u);
    EXPECT_EQ(packed_count(codec), 20000u);
    EXPECT_EQ(read_file("original.tmp"), data);
}

TEST(ModuleUnpacker, WrongDataCrcStillUnpacks) {
    ScratchDir scratch;
    const Bytes data = random_bytes(500, 3);
    EXPECT_EQ(unpack_bytes(module_file(data, 500, "-lh0-", static_cast<uint16_t>(crc_of(data) ^ 0x8001))), data);
}

TEST(ModuleUnpacker, RefusedMethodsLeaveAnEmptyFileAndGoOn) {
    ScratchDir scratch;
    const struct {
        std::string method;
        const char* message;
    } cases[] = {
        {"-lh6-", "Unknown method: 54\n"},
        {std::string("-lh\0-", 5), "Unknown method: 0\n"},
        {"-lh1-", "Unknown method: 49\n"},
        {"-lz5-", "Unknown method: 53\n"},
        {"-lh5_", "Unknown method: 53\n"},
        {"xlh0-", "Unknown method: 48\n"},
    };
    for (const auto& c : cases) {
        write_file("original.tmp", Bytes(10, 'x'));
        std::string err;
        EXPECT_EQ(unpack_bytes(module_file(Bytes(50, 1), 50, c.method), &err), Bytes());
        EXPECT_EQ(err, c.message);
    }
}

// One flipped bit of the sum or of the summed bytes (the name and the last two included) is
// refused before "original.tmp" is touched. (header_size itself is outside the sum.)
TEST(ModuleUnpacker, FlippedHeaderBitIsRefused) {
    ScratchDir scratch;
    const Bytes good = module_file(random_bytes(40, 1), 40, "-lh0-");
    const size_t header_end = good[0] + 2;
    for (size_t offset = 1; offset < header_end; ++offset) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes bad = good;
            bad[offset] ^= static_cast<uint8_t>(1 << bit);
            write_file("original.tmp", {'o', 'l', 'd'});
            EXPECT_EQ(unpack_error(bad), "Header sum error") << "offset " << offset << " bit " << bit;
            EXPECT_EQ(read_file("original.tmp"), (Bytes{'o', 'l', 'd'}));
        }
    }
}

TEST(ModuleUnpacker, StoredDataShorterThanItsSizeCannotBeRead) {
    ScratchDir scratch;
    const Bytes data = random_bytes(10000, 5);
    Bytes module = module_file(data, 10000, "-lh0-");
    module.erase(module.end() - 101, module.end());
    EXPECT_EQ(unpack_error(module), "Can't read");
    // The full chunk read before the shortage was written.
    EXPECT_EQ(read_file("original.tmp"), Bytes(data.begin(), data.begin() + 8192));
}

TEST(ModuleUnpacker, FilesWithoutAUsableMember) {
    ScratchDir scratch;
    Codec codec(CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    const auto error_for = [&](const std::string& name) { return codec_error_of([&] { unpack_module(codec, name); }); };
    EXPECT_EQ(error_for("FILE_BUF.STV"), "Can't open FILE_BUF.STV");
    write_file("FILE_BUF.STV", {});
    EXPECT_EQ(error_for("FILE_BUF.STV"), "No member in FILE_BUF.STV");
    write_file("FILE_BUF.STV", {kMemberTerminator, 0x20, '-'});
    EXPECT_EQ(error_for("FILE_BUF.STV"), "No member in FILE_BUF.STV");

    const Bytes good = module_file(random_bytes(30, 2), 30, "-lh0-");
    for (size_t cut : {size_t{1}, size_t{2}, size_t{15}, size_t{good[0] + 1u}}) {
        write_file("FILE_BUF.STV", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(error_for("FILE_BUF.STV"), "Truncated header in FILE_BUF.STV") << cut;
    }
    EXPECT_FALSE(file_exists("original.tmp"));
}

// H must reach past the sizes and keep data_crc behind them; the smallest such header works.
TEST(ModuleUnpacker, HeaderTooShortForItsFieldsIsRefused) {
    ScratchDir scratch;
    const auto header_of_size = [](size_t h) {
        Bytes module(std::max<size_t>(h + 2, 15), 0);
        module[0] = static_cast<uint8_t>(h);
        const char method[] = "-lh0-";
        std::copy(method, method + 5, module.begin() + 2);
        module[11] = 3;  // unpacked_size 3, where the header reaches that far
        store_header_sum(module.data());
        module.resize(h + 2);
        module.insert(module.end(), {'a', 'b', 'c', 0});
        return module;
    };
    for (size_t h : {size_t{1}, size_t{5}, size_t{12}, size_t{17}}) {
        EXPECT_EQ(unpack_error(header_of_size(h)), "Header too short in member.lzh") << h;
    }
    EXPECT_FALSE(file_exists("original.tmp"));
    EXPECT_EQ(unpack_bytes(header_of_size(18)), (Bytes{'a', 'b', 'c'}));
}

TEST(ModuleUnpacker, OutputThatCannotBeCreatedOrWritten) {
    ScratchDir scratch;
    const Bytes module = module_file(random_bytes(100, 9), 100, "-lh0-");
    fs::create_directory("original.tmp");
    EXPECT_EQ(unpack_error(module), "Can't create original.tmp");
    fs::remove("original.tmp");

    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill";
    fs::create_symlink("/dev/full", "original.tmp");
    EXPECT_EQ(unpack_error(module), "Unable to write");
    EXPECT_EQ(unpack_error(module_file(random_bytes(100000, 9), 100000, "-lh0-")), "Unable to write");
    // A write that falls short while packed data decodes is no fault of the data.
    CapturedCodec captured;
    const Bytes packed = packed_module(captured.codec, text_like(100000));
    ASSERT_EQ(packed[member_offset::method_id + 3], '5');
    EXPECT_EQ(unpack_error(packed), "Unable to write");
}

// A member of a few bytes whose header claims a huge unpacked size: once its packed bytes are used
// up the stream reads zero bits, and an all-zero stream is a block of 65,536 literals that takes no
// input. Over 16 MB it is refused from its header; under that, at the first chunk whose codes run
// past its data. Either way at once, and without an original.tmp.
TEST(ModuleUnpacker, AFewPackedBytesClaimingAHugeSizeAreRefusedAtOnce) {
    ScratchDir scratch;
    const std::string damaged = "TEST.BIN is damaged: its data ends early.";
    const std::string oversized = "TEST.BIN unpacks to more than 16 MB; refused.";
    const struct {
        uint32_t unpacked_size;
        const std::string& refusal;
    } cases[] = {{1u << 30, oversized}, {0xFFFFFFFF, oversized}, {kLargestMemoryUnpack + 1, oversized},
                 {kLargestMemoryUnpack, damaged}, {100000, damaged}};
    for (const auto& c : cases) {
        const Bytes bomb = module_file(Bytes(6, 0), c.unpacked_size);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(member_refusal_of([&] { unpack_bytes(bomb); }), c.refusal) << c.unpacked_size;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.unpacked_size;
        EXPECT_FALSE(file_exists("original.tmp")) << c.unpacked_size;
    }
}

// The largest size that is unpacked: 256 single-code blocks of 65,536 'A's, each within its data.
TEST(ModuleUnpacker, SixteenMegabytesFromSoundDataStillUnpack) {
    ScratchDir scratch;
    BlockCodes codes;
    codes.symbols = {{'A', 0}};
    codes.distances = {{0, 0}};
    BitWriter out;
    for (int block = 0; block < 256; ++block) write_block_header(out, 0, codes);
    const Bytes got = unpack_bytes(module_file(out.bytes, kLargestMemoryUnpack));
    ASSERT_EQ(got.size(), kLargestMemoryUnpack);
    EXPECT_EQ(std::count(got.begin(), got.end(), 'A'), static_cast<std::ptrdiff_t>(kLargestMemoryUnpack));
}

}  // namespace
}  // namespace kesto
