// Members packed by an independent LZH archiver unpack to the original bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/little_endian.h"
#include "tests/codec/lh5_stream_builder.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using namespace kesto::test;

struct ArchivedFile {
    std::string name;
    std::string method;
    uint32_t unpacked_size = 0;
    Bytes data;
};

// Gives the members of an archive of level-2 headers (the level jlha writes): a 16-bit total
// header size, the fixed fields of every level, then extended headers, the name among them.
std::vector<ArchivedFile> level2_members(const Bytes& archive) {
    std::vector<ArchivedFile> members;
    size_t pos = 0;
    while (pos + 26 <= archive.size() && !(archive[pos] == 0 && archive[pos + 1] == 0)) {
        const uint8_t* h = archive.data() + pos;
        if (h[20] != 2) throw std::runtime_error("header level " + std::to_string(h[20]) + ", not 2");
        const size_t header_size = load_le16(h);
        ArchivedFile file;
        file.method.assign(reinterpret_cast<const char*>(h + 2), 5);
        const uint32_t packed_size = load_le32(h + 7);
        file.unpacked_size = load_le32(h + 11);
        // Extended headers: each gives the size of the next one in its last two bytes.
        size_t next = load_le16(h + 24);
        size_t ext = 26;
        while (next != 0 && ext + next <= header_size) {
            if (h[ext] == 0x01) file.name.assign(reinterpret_cast<const char*>(h + ext + 1), next - 3);
            const size_t size = next;
            next = load_le16(h + ext + size - 2);
            ext += size;
        }
        if (pos + header_size + packed_size > archive.size()) throw std::runtime_error("archive cut short");
        file.data.assign(archive.begin() + static_cast<std::ptrdiff_t>(pos + header_size),
                         archive.begin() + static_cast<std::ptrdiff_t>(pos + header_size + packed_size));
        members.push_back(std::move(file));
        pos += header_size + packed_size;
    }
    return members;
}

// Gives text that reads like prose: words of a small vocabulary with punctuation and lines.
Bytes text_like(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        std::string word;
        for (int j = 0, len = 2 + static_cast<int>(random() % 9); j < len; ++j) {
            word += static_cast<char>('a' + random() % 26);
        }
        words.push_back(word);
    }
    std::string text;
    while (text.size() < n) {
        // A skewed choice makes some words common, as in real text.
        const size_t index = (random() % 3000) * (random() % 3000) / 3000;
        text += words[index];
        text += random() % 12 == 0 ? ".\n" : " ";
    }
    text.resize(n);
    return Bytes(text.begin(), text.end());
}

// Gives bytes shaped like machine code and tables: short opcodes, small offsets, repeats.
Bytes binary_like(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes;
    while (bytes.size() < n) {
        switch (random() % 4) {
            case 0:
                for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(random() % 16));
                break;
            case 1: bytes.insert(bytes.end(), {0x8B, 0x46, static_cast<uint8_t>(random() % 8 * 2), 0xE8}); break;
            case 2:
                if (bytes.size() > 64) {
                    const size_t from = bytes.size() - 1 - random() % 64;
                    for (int i = 0; i < 6; ++i) {
                        const uint8_t repeated = bytes[from + static_cast<size_t>(i)];
                        bytes.push_back(repeated);
                    }
                }
                break;
            default: bytes.push_back(static_cast<uint8_t>(random())); break;
        }
    }
    bytes.resize(n);
    return bytes;
}

Bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

TEST(Lh5Interop, JlhaMembersUnpackToTheOriginalBytes) {
    if (!have_program("jlha")) GTEST_SKIP() << "jlha (jlha-utils) is not installed";
    ScratchDir scratch;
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
        const Bytes got = unpack_bytes(module_file(member.data, member.unpacked_size, member.method));
        ASSERT_EQ(got.size(), original.size()) << name;
        EXPECT_TRUE(got == original) << name << " differs";
    }
    EXPECT_GE(packed_members, 6u) << "too few members were packed to test the decoder";
    if (rom_number == 0) std::cout << "[ NOTE ] no system option ROMs found; generated data only\n";
}

}  // namespace
}  // namespace kesto
