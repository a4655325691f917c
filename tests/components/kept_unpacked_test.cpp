// Unpacking in memory for "original.tmp" against the file unpacker, on members that the end of
// their stream cuts short: the same message and the same bytes in the "original.tmp" that the run
// leaves.
#include "components/kept_unpacked.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "codec/file_codec.h"
#include "codec/module_format.h"
#include "platform/files.h"
#include "tests/support/image_builder.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using test::Bytes;

const Bytes kEarlierContent = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

struct Outcome {
    std::string fatal;
    std::optional<Bytes> original;
};

// The file unpacker, as the run used it: in a work folder of its own, from which "original.tmp"
// is moved into the current folder when it is there at the end.
Outcome through_file(const Bytes& bytes) {
    test::write_file("original.tmp", kEarlierContent);
    std::filesystem::create_directory("work");
    test::write_file("work/copy.bin", bytes);
    Outcome outcome;
    Codec codec(CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    try {
        unpack_module(codec, "work/copy.bin");
    } catch (const CodecError& error) {
        outcome.fatal = error.what();
    }
    if (file_exists("work/original.tmp")) rename_file("work/original.tmp", "original.tmp");
    std::filesystem::remove_all("work");
    outcome.original = test::read_file("original.tmp");
    return outcome;
}

Outcome in_memory(const Bytes& bytes) {
    test::write_file("original.tmp", kEarlierContent);
    FileHandle stream(std::tmpfile());
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream.get());
    Outcome outcome;
    Codec codec(CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    WorkFolder work;
    try {
        KeptUnpacked kept;
        kept.work = &work;
        unpack_kept(codec, kept, stream.get(), 0, UINT64_MAX, "copy.bin");
        write_kept_unpacked(kept);
    } catch (const CodecError& error) {
        outcome.fatal = error.what();
    }
    work.leave_behind({"original.tmp"}, {});
    outcome.original = test::read_file("original.tmp");
    return outcome;
}

TEST(UnpackKept, CutMembersGiveWhatTheFileUnpackerGives) {
    test::ScratchDir dir;
    const Bytes rom = test::pci_option_rom(60, 0x1111, 0x2222, 0x31);
    for (const Bytes& member : {test::packed_member(rom, "A.ROM", 0x4086, 0), test::stored_member(rom, "A.ROM", 0x4086, 0)}) {
        const size_t data_at = size_t{member[member_offset::header_size]} + 2;
        // Whole, without its terminator, halfway through its data, at its data, in its header.
        for (const size_t cut : {member.size(), member.size() - 1, data_at + (member.size() - data_at) / 2,
                                 data_at + 17, data_at, data_at - 3, size_t{0}}) {
            SCOPED_TRACE(std::to_string(cut) + " of " + std::to_string(member.size()));
            const Bytes bytes(member.begin(), member.begin() + static_cast<std::ptrdiff_t>(cut));
            const Outcome expected = through_file(bytes);
            const Outcome got = in_memory(bytes);
            EXPECT_EQ(got.fatal, expected.fatal);
            EXPECT_TRUE(got.original == expected.original) << (got.original ? got.original->size() : 0);
        }
    }
}

}  // namespace
}  // namespace kesto
