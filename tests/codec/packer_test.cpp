/*
 * Runs pack_module on real files and checks the module bytes, the printed text, the way it ends
 * when it cannot go on, and what stays in the folder. Tests that touch files make a ScratchDir
 * first, so that relative names such as "bios.rom" land there, then take the codec and its output
 * from a CapturedCodec. A source that cannot be opened is reported on err and empties the source
 * string; other failures throw and are caught by codec_error_of or member_refusal_of. Comparing
 * dir.files() with the full list also reveals a temporary file left behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/counted_io.h"
#include "codec/crc16.h"
#include "codec/little_endian.h"
#include "codec/file_codec.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "tests/support/codec_errors.h"
#include "tests/support/sample_data.h"
#include "platform/files.h"
#include "tests/support/test_files.h"

namespace kesto::test {
namespace {

// Packs source into "bios.rom" with the codec of captured; gives the prepared module file.
Bytes pack(CapturedCodec& captured, std::string source, const std::string& display_name = "",
           const std::string& load_address = "4001:0") {
    // pack_module empties its source argument when the file cannot be opened, so the helper passes
    // its own by-value copy. Tests that look at the emptied string call pack_module directly.
    pack_module(captured.codec, source, display_name, load_address, "bios.rom");
    // With no file to read the result is empty, which the callers' size or header checks reject.
    // After a refused source an earlier "bios.rom" would be read back instead.
    return read_file("bios.rom").value_or(Bytes{});
}

// 1 of 2000 is exactly half a tenth of a percent and rounds up to 1; 1 of 2001 falls just short
// and gives 0. An unpacked size of 0 gives 0 rather than a division by zero. The rows with
// 4000000000 need arithmetic wider than 32 bits: 429496730 times ten is already past 2^32.
TEST(CompressionRatio, IsTenthsOfAPercentRoundedHalfUp) {
    for (const auto& [packed, unpacked, ratio] : std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{
             {4660, 10000, 466}, {1, 3, 333}, {2, 3, 667}, {1, 2000, 1}, {1, 2001, 0},
             {0, 0, 0}, {0, 10, 0}, {10, 10, 1000}, {4000000000u, 4000000000u, 1000},
             {429496730, 4000000000u, 107}, {1, 4000000000u, 0}}) {
        EXPECT_EQ(compression_ratio(packed, unpacked), ratio) << packed << " of " << unpacked;
    }
}

// Text without a colon is all offset, and "1:2:3" shows that the fields around the last colon
// count. A field keeps its low 16 bits, so 12345 becomes 0x2345, and characters that are no hex
// digits raise no error.
TEST(LoadAddress, SegmentBeforeTheColonOffsetAfterIt) {
    for (const auto& [text, segment, offset] : std::vector<std::tuple<std::string, uint16_t, uint16_t>>{
             {"4001:0", 0x4001, 0}, {"c000:0", 0xC000, 0}, {"C000:0", 0xC000, 0},
             {"7000:0", 0x7000, 0}, {"4080:1f", 0x4080, 0x1F}, {"1234", 0, 0x1234},
             {"1:2:3", 2, 3}, {"g0:z", 0, 0}, {"12345:0", 0x2345, 0}, {"", 0, 0}}) {
        const LoadAddress address = parse_load_address(text);
        EXPECT_EQ(address.segment, segment) << text;
        EXPECT_EQ(address.offset, offset) << text;
    }
}

TEST(Packer, WritesAPackedMemberWithItsHeaderFieldsAndTerminator) {
    ScratchDir dir;
    const Bytes data = text_like(20000);
    write_file("vga.bin", data);
    CapturedCodec captured;
    const Bytes module = pack(captured, "vga.bin", "VGA.BIN", "4001:0");

    // The slices below reach up to byte 34, so a shorter module has to stop the test here.
    ASSERT_GT(module.size(), 34u);
    const auto header = decode_module_header(module.data(), module.size());
    ASSERT_TRUE(header);
    // 25 bytes besides the name, plus the seven characters of "VGA.BIN".
    EXPECT_EQ(header->header_size, 32);
    EXPECT_EQ(std::string(header->method_id.begin(), header->method_id.end()), "-lh5-");
    EXPECT_EQ(header->unpacked_size, data.size());
    // The header size leaves out the first two bytes of the module, so the data starts at 34; the
    // third extra byte is the terminator.
    EXPECT_EQ(module.size(), 32u + 3 + header->packed_size);
    EXPECT_LT(header->packed_size, data.size());
    EXPECT_EQ(header->name, "VGA.BIN");
    EXPECT_EQ(header->data_crc, crc16_update(0, data.data(), data.size()));
    EXPECT_EQ(header->header_sum, header_sum(module.data() + 2, 32));
    // Load address 4001:0, attribute and level; OS byte and an empty extension at the end.
    EXPECT_EQ(Bytes(module.begin() + 15, module.begin() + 21), (Bytes{0, 0, 0x01, 0x40, 0x20, 0x01}));
    // This position depends on the seven-character name: a longer one pushes the OS byte further
    // back.
    EXPECT_EQ(Bytes(module.begin() + 31, module.begin() + 34), (Bytes{0x20, 0, 0}));
    EXPECT_EQ(module.back(), 0);

    // The ratio is in tenths of a percent, so 466 would be printed as "46.6%".
    const uint32_t ratio = compression_ratio(header->packed_size, header->unpacked_size);
    EXPECT_EQ(captured.out, "Adding VGA.BIN  " + std::to_string(ratio / 10) + "." +
                                std::to_string(ratio % 10) + "%\n");
    EXPECT_EQ(captured.err, "..");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"bios.rom", "vga.bin"}));
}

TEST(Packer, StoresWhatDoesNotShrink) {
    ScratchDir dir;
    const Bytes incompressible = random_bytes(30000);
    // Stored data has equal sizes, which makes 1000 tenths or "100.0%". The empty file has ratio 0
    // of 0, defined as 0.
    for (const auto& [data, ratio] : std::vector<std::pair<Bytes, std::string>>{
             {{}, "0.0%"}, {{0x42}, "100.0%"}, {{1, 2}, "100.0%"}, {incompressible, "100.0%"}}) {
        write_file("part.bin", data);
        CapturedCodec captured;
        const Bytes module = pack(captured, "part.bin", "", "7000:0");
        const auto header = decode_module_header(module.data(), module.size());
        ASSERT_TRUE(header);
        EXPECT_EQ(std::string(header->method_id.begin(), header->method_id.end()), "-lh0-");
        EXPECT_EQ(header->packed_size, data.size());
        EXPECT_EQ(header->unpacked_size, data.size());
        EXPECT_EQ(header->load_segment, 0x7000);
        EXPECT_EQ(header->data_crc, crc16_update(0, data.data(), data.size()));
        EXPECT_EQ(header->header_sum, header_sum(module.data() + 2, header->header_size));
        ASSERT_EQ(module.size(), header->header_size + 3u + data.size());
        // Stored data lies unchanged between header and terminator; the end() - 1 drops the
        // terminator.
        EXPECT_EQ(Bytes(module.begin() + header->header_size + 2, module.end() - 1), data);
        EXPECT_EQ(captured.out, "Adding part.bin  " + ratio + "\n");
    }
}

TEST(Packer, StoresTheDisplayNameAndCutsNamesTooLongForTheHeader) {
    ScratchDir dir;
    write_file("TovakBmp.bmp", text_like(3000));
    // The header size is a single byte: 255 less the 25 other bytes leaves 230 for the name, so
    // the 231st character is dropped.
    for (const auto& [display, stored] : std::vector<std::pair<std::string, std::string>>{
             {"C:\\LOGOS\\A.BMP", "C:\\LOGOS\\A.BMP"}, {"", "TovakBmp.bmp"},
             {std::string(231, 'n'), std::string(230, 'n')}}) {
        CapturedCodec captured;
        const Bytes module = pack(captured, "TovakBmp.bmp", display);
        const auto header = decode_module_header(module.data(), module.size());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->name, stored);
        EXPECT_EQ(header->header_size, stored.size() + 25);
        EXPECT_EQ(module.size(), header->header_size + 3u + header->packed_size);
        // The printed line keeps the full display name even where the header holds the cut one.
        // Searching backwards from position 0 makes rfind a prefix test.
        EXPECT_EQ(captured.out.rfind("Adding " + (display.empty() ? stored : display) + " ", 0), 0u);
    }
}

TEST(Packer, AMissingSourceIsReportedAndLeavesThePreparedFileAlone) {
    ScratchDir dir;
    write_file("bios.rom", Bytes{1, 2, 3});
    CapturedCodec captured;
    std::string source = "missing.bin";
    pack_module(captured.codec, source, "", "4001:0", "bios.rom");
    EXPECT_EQ(source, "");
    EXPECT_EQ(captured.err, "Can't open missing.bin\n");
    EXPECT_EQ(captured.out, "");
    EXPECT_EQ(read_file("bios.rom"), (Bytes{1, 2, 3}));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"bios.rom"}));
}

TEST(Packer, EachPackingReplacesThePreparedFileAndLeavesNoTemporaryFile) {
    ScratchDir dir;
    write_file("a.bin", text_like(5000, 7));
    write_file("b.bin", binary_like(9000, 8));
    CapturedCodec captured;
    std::string missing = "nope.bin";
    // A refused source comes first to show that the same codec still packs afterwards.
    pack_module(captured.codec, missing, "", "4001:0", "bios.rom");
    const Bytes first = pack(captured, "a.bin");
    const Bytes second = pack(captured, "b.bin", "", "4080:0");
    pack(captured, "a.bin", "", "4001:0");
    EXPECT_NE(first, second);
    // Packing the same source again gives identical bytes although another member went through the
    // codec in between, so nothing of that member may leak into the output.
    EXPECT_EQ(read_file("bios.rom"), first);
    // A caller may name another prepared module file.
    std::string source = "b.bin";
    pack_module(captured.codec, source, "", "4080:0", "other.rom");
    EXPECT_EQ(read_file("other.rom"), second);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.bin", "b.bin", "bios.rom", "other.rom"}));
}

TEST(Packer, APackingThatFailsHalfwayLeavesThePreviousFileAndNoTemporaryFile) {
    ScratchDir dir;
    write_file("bios.rom", Bytes{7, 7, 7});
    write_file("big.bin", random_bytes(200000));
    // A child process whose files may not grow past 64 KB: the write falls short.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exceeding the limit raises SIGXFSZ, which would kill the child. Ignored, it lets the
        // write fail with an error that the codec can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        CapturedCodec captured;
        std::string source = "big.bin";
        const auto error = codec_error_of([&] { pack_module(captured.codec, source, "", "4001:0", "bios.rom"); });
        // _exit ends the child without running destructors or the rest of the test program, so the
        // ScratchDir stays for the parent to inspect. 42 means the expected message, 43 another
        // one, 44 no error.
        _exit(!error ? 44 : *error == "Unable to write" ? 42 : 43);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_EQ(read_file("bios.rom"), (Bytes{7, 7, 7}));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"big.bin", "bios.rom"}));
}

TEST(Packer, APreparedFileThatCannotTakeItsNameEndsTheRun) {
    ScratchDir dir;
    write_file("a.bin", text_like(5000));
    // A folder in the way of the prepared module file, with a file in it.
    std::filesystem::create_directory("bios.rom");
    // The file inside keeps the folder from being replaced or removed as an empty one.
    write_file("bios.rom/keep", Bytes{1});
    CapturedCodec captured;
    std::string source = "a.bin";
    EXPECT_EQ(codec_error_of([&] { pack_module(captured.codec, source, "", "4001:0", "bios.rom"); }), "Can't write");
    EXPECT_EQ(read_file("bios.rom/keep"), (Bytes{1}));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.bin", "bios.rom"}));
}

// Sources that are no regular file are refused like a missing one, before they are opened: a FIFO
// would wait for a writer for ever, a device may never end.
TEST(Packer, ASourceThatIsNoRegularFileIsRefusedUnopened) {
    ScratchDir dir;
    write_file("bios.rom", Bytes{5});
    // Asserted because a missing "pipe.bin" would give the same "Can't open" message, and the test
    // would pass without trying a FIFO.
    ASSERT_EQ(mkfifo("pipe.bin", 0600), 0);
    std::filesystem::create_directory("folder.bin");
    for (const std::string name : {"pipe.bin", "folder.bin", "/dev/zero"}) {
        CapturedCodec captured;
        std::string source = name;
        pack_module(captured.codec, source, "", "4001:0", "bios.rom");
        EXPECT_EQ(source, "") << name;
        EXPECT_EQ(captured.err, "Can't open " + name + "\n");
        EXPECT_EQ(captured.out, "") << name;
    }
    EXPECT_EQ(read_file("bios.rom"), (Bytes{5}));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"bios.rom", "folder.bin", "pipe.bin"}));
}

// A source over 16 MB is refused from its size, unread; one that grows past it while it is read
// (here: a count that has almost reached the limit) is refused when it does.
TEST(Packer, ASourceOverSixteenMegabytesIsRefusedAndLeavesNothing) {
    ScratchDir dir;
    write_file("bios.rom", Bytes{5});
    // Sparse: no disk space, and reading it whole would take a while.
    write_file("huge.bin", Bytes{});
    // 2^32 has 32 zero low bits, so a size cut to 32 bits would look like an empty file and slip
    // past the limit.
    std::filesystem::resize_file("huge.bin", uint64_t{1} << 32);
    write_file("limit.bin", Bytes{});
    std::filesystem::resize_file("limit.bin", kLargestComponent);
    CapturedCodec captured;
    std::string source = "huge.bin";
    // The refusal names the display name, not the source path.
    EXPECT_EQ(member_refusal_of([&] { pack_module(captured.codec, source, "HUGE.ROM", "4001:0", "bios.rom"); }),
              "HUGE.ROM is larger than 16 MB; refused.");
    EXPECT_EQ(captured.out, "");
    EXPECT_EQ(read_file("bios.rom"), (Bytes{5}));
    // Exactly 16 MB is packed.
    pack(captured, "limit.bin");
    EXPECT_EQ(load_le32(read_file("bios.rom")->data() + member_offset::unpacked_size), kLargestComponent);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"bios.rom", "huge.bin", "limit.bin"}));

    CodecState& codec = captured.state();
    // The count starts ten bytes below the limit, so reading 100 bytes passes it by 90. "huge.bin"
    // serves as a source with enough bytes.
    begin_member(codec, 0, kLargestComponent - 10);
    uint8_t buffer[100];
    FileHandle in = open_for_reading("huge.bin");
    EXPECT_EQ(member_refusal_of([&] { read_counted(codec, in.get(), buffer, sizeof buffer); }),
              "component over the size limit");
}

TEST(Packer, NoTemporaryFileEndsTheRun) {
    ScratchDir dir;
    write_file("a.bin", text_like(100));
    // Absolute, because the source must still be found after the current directory changes;
    // otherwise the run would end at the source and not at the temporary file.
    const std::string source_path = (dir.path() / "a.bin").string();
    // A current directory that has been removed takes no new file.
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    std::filesystem::remove(dir.path() / "gone");
    CapturedCodec captured;
    std::string source = source_path;
    EXPECT_EQ(codec_error_of([&] { pack_module(captured.codec, source, "", "4001:0", "bios.rom"); }),
              "Can't open temporary file");
    // The current directory belongs to the whole process, so the test leaves the removed one
    // before going on.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(captured.out, "");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.bin"}));
}

}  // namespace
}  // namespace kesto::test
