// The same-ROM test of an add unpacks the image's slot modules in memory. Damaged modules must end
// the run, or pass, exactly as unpacking a file that holds the module's bytes does: same message,
// same exit code, same "original.tmp".
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "codec/little_endian.h"
#include "codec/file_codec.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

using SameRomUnpack = E2eTest;

constexpr uint32_t kImageSize = 0x80000;
const Bytes kEarlierContent = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

Bytes resummed(Bytes member) {
    member[member_offset::header_sum] = header_sum(member.data() + 2, member[member_offset::header_size]);
    return member;
}

Bytes with_le32(Bytes member, size_t offset, uint32_t value) {
    store_le32(member.data() + offset, value);
    return resummed(std::move(member));
}

// What unpacking a file of the bytes does: the fatal message (empty when none), the text on
// standard error and the bytes that "original.tmp" holds afterwards.
struct FileUnpacking {
    std::string fatal;
    std::string err;
    std::optional<Bytes> original;
};

FileUnpacking unpack_through_file(const Bytes& bytes) {
    write_file("original.tmp", kEarlierContent);
    write_file("FILE_BUF.STV", bytes);
    FileUnpacking result;
    Codec codec(CodecOutput{[](std::string_view) {}, [&](std::string_view text) { result.err += text; }});
    try {
        unpack_module(codec, "FILE_BUF.STV");
    } catch (const CodecError& error) {
        result.fatal = error.what();
    }
    std::filesystem::remove("FILE_BUF.STV");
    result.original = read_file("original.tmp");
    return result;
}

TEST_F(SameRomUnpack, DamagedSlotModulesEndOrPassAsUnpackingThemThroughAFileDid) {
    const Bytes rom = pci_option_rom(40, 0x1111, 0x2222, 0x31);
    const Bytes stored = stored_member(rom, "OLD.ROM", 0x4086, 0);
    const Bytes packed = packed_member(rom, "OLD.ROM", 0x4086, 0);
    const size_t packed_data_at = size_t{packed[member_offset::header_size]} + 2;
    const uint32_t packed_size = load_le32(packed.data() + member_offset::packed_size);

    Bytes no_member = stored;
    no_member[member_offset::header_size] = 0;
    Bytes short_header = stored;
    short_header[member_offset::header_size] = static_cast<uint8_t>(kSmallestUnpackableHeader - 1);
    short_header = resummed(short_header);
    Bytes bad_sum = stored;
    bad_sum[member_offset::header_sum] ^= 0xFF;
    Bytes unknown_method = stored;
    unknown_method[member_offset::method_id + 3] = '7';
    Bytes bad_table = packed;
    std::fill(bad_table.begin() + static_cast<std::ptrdiff_t>(packed_data_at), bad_table.end() - 1, 0xFF);
    Bytes late_bad_table = packed;  // the first chunks decode, the damage lies further on
    std::fill(late_bad_table.begin() + static_cast<std::ptrdiff_t>(packed_data_at + packed_size / 2),
              late_bad_table.end() - 1, 0x5A);

    struct Case {
        const char* what;
        Bytes module;
    };
    const Case cases[] = {
        {"sound stored module", stored},
        {"sound packed module", packed},
        {"no member", no_member},
        {"header too short", short_header},
        {"header sum", bad_sum},
        {"unknown method", resummed(unknown_method)},
        {"stored data shorter than the unpacked size", with_le32(stored, member_offset::unpacked_size, 30000)},
        {"bad table", bad_table},
        {"bad table further on", late_bad_table},
        // The packed data runs on over the rest of the image and past its end.
        {"packed data past the end of the image",
         with_le32(with_le32(packed, member_offset::packed_size, kImageSize),
                   member_offset::unpacked_size, static_cast<uint32_t>(rom.size()) + 0x6000)},
    };
    write_file("nic.rom", pci_option_rom(8, 0x8086, 0x100E, 0x33));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plan.size = kImageSize;
        plan.modules = {c.module};
        write_image();
        const uint64_t extent = member_extent(c.module.data());
        const size_t copied = static_cast<size_t>(std::min<uint64_t>(extent, before.size() - kChainStart));
        const FileUnpacking expected = unpack_through_file(
            Bytes(before.begin() + kChainStart, before.begin() + static_cast<std::ptrdiff_t>(kChainStart + copied)));

        write_file("original.tmp", kEarlierContent);
        const RunResult run = kesto({"/pci", "nic.rom"});
        EXPECT_EQ(run.exit_code, expected.fatal.empty() ? run.exit_code : 1);
        if (!expected.fatal.empty()) {
            EXPECT_NE(run.out.find("\n" + expected.fatal + "\n"), std::string::npos) << run.out;
            expect_image_unchanged();
        }
        EXPECT_EQ(run.err, expected.err);
        EXPECT_TRUE(read_file("original.tmp") == expected.original) << read_file("original.tmp")->size();
        EXPECT_FALSE(file_exists("FILE_BUF.STV"));
    }
}

TEST_F(SameRomUnpack, OriginalTmpKeepsTheLastComponentUnpacked) {
    const Bytes first = pci_option_rom(4, 0x1111, 0x2222, 0x41);
    const Bytes second = pci_option_rom(6, 0x1111, 0x3333, 0x42);
    Bytes damaged = stored_member(pci_option_rom(4, 0x1111, 0x4444), "BAD.ROM", 0x4088, 0);
    damaged[member_offset::header_sum] ^= 0xFF;
    const Bytes input = pci_option_rom(8, 0x8086, 0x100E, 0x33);
    write_file("nic.rom", input);
    write_file("nic.lzh", packed_member(input, "NIC.ROM", 0x7000, 0));

    // Every slot module is unpacked; the last one stays.
    plan.modules = {packed_member(first, "A.ROM", 0x4086, 0), stored_member(second, "B.ROM", 0x4087, 0)};
    write_image();
    EXPECT_EQ(kesto({"/pci", "nic.rom"}).exit_code, 0);
    EXPECT_TRUE(read_file("original.tmp") == second);

    // A module that ends the run leaves the one unpacked before it.
    plan.modules.push_back(damaged);
    write_image();
    EXPECT_EQ(kesto({"/pci", "nic.rom"}).exit_code, 1);
    EXPECT_TRUE(read_file("original.tmp") == second);
    expect_image_unchanged();

    // A packed input is unpacked too, and stays when no slot module follows it.
    plan.modules = {stored_member(Bytes(100, 1), "OEM.BIN", 0x4012, 0)};
    write_image();
    EXPECT_EQ(kesto({"/pci", "nic.lzh"}).exit_code, 0);
    EXPECT_TRUE(read_file("original.tmp") == input);
}

}  // namespace
}  // namespace kesto::test
