#include "components/module_chain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "codec/module_codec.h"
#include "codec/module_format.h"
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

}  // namespace
}  // namespace kesto
