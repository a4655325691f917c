#include "components/module_chain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "image/image_journal.h"
#include "platform/files.h"

namespace kesto {
namespace {

constexpr int64_t kAreaEnd = 0x400;

// A stream holding the bytes, so that the walker reads them as it reads an image.
FileHandle stream_of(const std::vector<uint8_t>& bytes) {
    FileHandle stream(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), stream.get());
    return stream;
}

// A header window with the method text at offset 2, the packed size at 7 and H at 0.
std::vector<uint8_t> window_with(const char* method, uint32_t packed_size, uint8_t header_size = 30) {
    std::vector<uint8_t> bytes(kHeaderWindow, 0);
    bytes[member_offset::header_size] = header_size;
    for (size_t i = 0; i < 5 && method[i]; ++i) bytes[member_offset::method_id + i] = static_cast<uint8_t>(method[i]);
    for (size_t i = 0; i < 4; ++i) bytes[member_offset::packed_size + i] = static_cast<uint8_t>(packed_size >> (8 * i));
    return bytes;
}

TEST(ChainStep, TellsMemberEndMarkAndDamage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> window;
        ChainEntry entry;
        uint64_t extent;
    };
    const Case cases[] = {
        {"member", window_with("-lh5-", 100), ChainEntry::member, 30 + 3 + 100},
        {"stored member", window_with("-lh0-", 0), ChainEntry::member, 33},
        {"erased flash", std::vector<uint8_t>(kHeaderWindow, 0xFF), ChainEntry::end_mark, 0},
        // A window that reads both ends the chain.
        {"member text over erased sizes", window_with("-lh5-", 0xFFFFFFFF), ChainEntry::end_mark, 0},
        {"no member text", window_with("-xx5-", 100), ChainEntry::not_member, 0},
        // The extent is counted without the 32-bit wrap, so a walk always moves forward.
        {"extent past 4 GB", window_with("-lh5-", 0xFFFFFFFD, 0), ChainEntry::member, 0x100000000},
    };
    for (const Case& c : cases) {
        FileHandle stream = stream_of(c.window);
        std::vector<uint8_t> window(kHeaderWindow);
        const ChainStep step = read_chain_step(stream.get(), 0, kAreaEnd, window.data());
        EXPECT_EQ(step.entry, c.entry) << c.what;
        EXPECT_EQ(step.extent, c.extent) << c.what;
        EXPECT_EQ(step.next(), static_cast<int64_t>(c.extent)) << c.what;
    }
}

TEST(ChainStep, NoRoomWithinAWindowOfTheAreaEnd) {
    std::vector<uint8_t> image(kAreaEnd, 0xFF);
    FileHandle stream = stream_of(image);
    std::vector<uint8_t> window(kHeaderWindow);
    const int64_t last_window = kAreaEnd - static_cast<int64_t>(kHeaderWindow);
    EXPECT_FALSE(read_chain_step(stream.get(), last_window - 1, kAreaEnd, window.data()).no_room);
    EXPECT_TRUE(read_chain_step(stream.get(), last_window, kAreaEnd, window.data()).no_room);
    // Bytes past the end of the file read as erased flash.
    EXPECT_EQ(read_chain_step(stream.get(), kAreaEnd + 10, kAreaEnd, window.data()).entry, ChainEntry::end_mark);
}

// A member of packed size n: its 32 header bytes, n data bytes of value fill and the terminator.
std::vector<uint8_t> member_of(uint32_t n, uint8_t fill) {
    std::vector<uint8_t> bytes = window_with("-lh5-", n);
    bytes.resize(32);
    bytes.insert(bytes.end(), n, fill);
    bytes.push_back(0);
    return bytes;
}

std::vector<uint8_t> contents(std::FILE* stream, size_t n) {
    std::vector<uint8_t> bytes(n);
    bytes.resize(read_at(stream, 0, bytes.data(), n));
    return bytes;
}

TEST(RemoveModule, MovesTheTailAndWritesOnlyBytesThatAreNotErased) {
    constexpr int64_t end = 0x30000;
    const std::vector<uint8_t> a = member_of(100, 1), b = member_of(200, 2), c = member_of(300, 3);
    std::vector<uint8_t> image(end + 16, 0xFF);
    std::copy(a.begin(), a.end(), image.begin());
    std::copy(b.begin(), b.end(), image.begin() + static_cast<std::ptrdiff_t>(a.size()));
    std::copy(c.begin(), c.end(), image.begin() + static_cast<std::ptrdiff_t>(a.size() + b.size()));
    // Stray bytes in the free room are erased too; the bytes behind the end stay.
    image[0x25000] = 0x00;
    image[end - 1] = 0x12;
    std::fill(image.begin() + end, image.end(), uint8_t{0x55});
    FileHandle stream = stream_of(image);
    ImageJournal journal;
    std::vector<uint8_t> work_buffer(kHeaderWindow);

    ASSERT_FALSE(remove_module(stream.get(), journal, static_cast<int64_t>(a.size()), b.size(), end, work_buffer));
    std::vector<uint8_t> expected(end, 0xFF);
    std::copy(a.begin(), a.end(), expected.begin());
    std::copy(c.begin(), c.end(), expected.begin() + static_cast<std::ptrdiff_t>(a.size()));
    expected.insert(expected.end(), 16, 0x55);
    EXPECT_EQ(contents(stream.get(), image.size()), expected);
    // Erased flash is neither written nor kept in the journal.
    for (const ImageJournal::Entry& entry : journal.entries) {
        const int64_t entry_end = entry.offset + static_cast<int64_t>(entry.old_bytes.size());
        EXPECT_FALSE(entry.offset < 0x20000 && entry_end > 0x10000) << entry.offset << " " << entry_end;
    }
    EXPECT_TRUE(undo_journal(stream.get(), journal, stream.get()));
    EXPECT_EQ(contents(stream.get(), image.size()), image);
}

}  // namespace
}  // namespace kesto
