// Members packed by an independent LZH archiver unpack to the original bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codec/lh5_stream_builder.h"
#include "tests/support/lzh_archive.h"
#include "tests/support/sample_data.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using namespace kesto::test;

// One jlha run packs all the inputs, then module_file wraps each member alone, with its own method
// and size, for unpack_bytes. Inputs and members are paired by index, so the archive must keep the
// order of the command line.
TEST(Lh5Interop, JlhaMembersUnpackToTheOriginalBytes) {
    if (!have_program("jlha")) GTEST_SKIP() << "jlha (jlha-utils) is not installed";
    ScratchDir scratch;
    // Sizes 8192 and 8193 sit on either side of the unpacker's 8192-byte chunk: the first fills
    // one chunk exactly, the second needs another for its last byte.
    std::vector<std::pair<std::string, Bytes>> inputs = {
        {"empty.bin", {}},
        {"one.bin", {'A'}},
        {"chunk.bin", text_like(8192, 1)},
        {"chunk1.bin", text_like(8193, 2)},
        {"text.txt", text_like(3 * 1024 * 1024, 3)},
        {"code.bin", binary_like(1024 * 1024, 4)},
        {"zeros.bin", Bytes(1024 * 1024 + 5, 0)},
        {"random.bin", random_bytes(200 * 1024, 5)},
    };
    int rom_number = 0;
    for (const auto& rom : system_option_roms()) {
        // An unreadable ROM is skipped and uses up no number, so the names run rom0.bin, rom1.bin
        // and so on without gaps.
        if (auto bytes = read_file(rom)) inputs.emplace_back("rom" + std::to_string(rom_number++) + ".bin", *bytes);
    }
    std::vector<std::string> command = {"jlha", "a", "archive.lzh"};
    for (const auto& [name, bytes] : inputs) {
        write_file(name, bytes);
        command.push_back(name);
    }
    const RunResult run = run_program(command);
    const auto archive = read_file("archive.lzh");
    if (run.exit_code != 0 || !archive) GTEST_SKIP() << "jlha could not make an archive: " << run.err;

    const std::vector<ArchivedFile> members = level2_members(*archive);
    ASSERT_EQ(members.size(), inputs.size());
    size_t packed_members = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const auto& [name, original] = inputs[i];
        const ArchivedFile& member = members[i];
        ASSERT_EQ(member.name, name);
        ASSERT_EQ(member.unpacked_size, original.size()) << name;
        if (member.method == "-lh5-") ++packed_members;
        ASSERT_TRUE(member.method == "-lh5-" || member.method == "-lh0-") << name << " " << member.method;
        // No CRC is passed, so the header holds 0. The unpacker does not refuse a wrong data CRC;
        // the byte comparison below decides.
        const Bytes got = unpack_bytes(module_file(member.data, member.unpacked_size, member.method));
        ASSERT_EQ(got.size(), original.size()) << name;
        EXPECT_TRUE(got == original) << name << " differs";
    }
    // Without ROMs there are eight inputs, so at most two may come back stored as -lh0-.
    EXPECT_GE(packed_members, 6u) << "too few members were packed to test the decoder";
    if (rom_number == 0) std::cout << "[ NOTE ] no system option ROMs found; generated data only\n";
}

}  // namespace
}  // namespace kesto
