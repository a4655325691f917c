#include "image/module_chain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "codec/module_format.h"
#include "image/image_journal.h"
#include "platform/files.h"

namespace kesto {

// Names the stop in a failure message.
void PrintTo(ChainStop stop, std::ostream* out) {
    constexpr const char* kNames[] = {"end", "no_room", "damaged", "visitor"};
    *out << kNames[static_cast<int>(stop)];
}

namespace {

constexpr int64_t kAreaEnd = 0x400;
constexpr int64_t kLastWindow = kAreaEnd - static_cast<int64_t>(kHeaderWindow);

// A stream holding the bytes, so that the walk reads them as it reads an image.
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

// A member of packed size n: its 32 header bytes, n data bytes of value fill and the terminator.
std::vector<uint8_t> member_of(uint32_t n, uint8_t fill) {
    std::vector<uint8_t> bytes = window_with("-lh5-", n);
    bytes.resize(32);
    bytes.insert(bytes.end(), n, fill);
    bytes.push_back(0);
    return bytes;
}

const std::vector<uint8_t> kDamage(32, 0x00);
const std::vector<uint8_t> kMember = member_of(63, 1);  // 96 bytes
constexpr int64_t kStep = 96;

// An erased area and a little more, with the bytes placed at their offsets.
std::vector<uint8_t> image_with(std::initializer_list<std::pair<int64_t, std::vector<uint8_t>>> parts) {
    std::vector<uint8_t> image(kAreaEnd + 0x100, 0xFF);
    for (const auto& [at, bytes] : parts) std::copy(bytes.begin(), bytes.end(), image.begin() + at);
    return image;
}

// What a walk met: the members it visited and where and why it ended.
struct Walked {
    std::vector<int64_t> visited;
    ChainWalkEnd end;
};

Walked walk(const std::vector<uint8_t>& image, int64_t start, const ChainPolicy& policy) {
    FileHandle stream = stream_of(image);
    Walked walked;
    walked.end = walk_module_chain(stream.get(), start, kAreaEnd, policy, [&](const ChainStep& step) {
        walked.visited.push_back(step.position);
        return ChainVisit::step_over;
    });
    return walked;
}

// Every walk stops by one rule; the table shows where the walks' policies make them differ.
TEST(ModuleChainWalk, StopsAsItsPolicySays) {
    const int64_t first_in_window = kLastWindow + 8;
    const int64_t last_member = kLastWindow - kStep + 4;  // its end mark stands in the last window
    const int64_t overhanging = kLastWindow - 40;          // before the area end, reaching behind it
    const int64_t past_end = overhanging + 30 + 3 + 100;
    const auto sound = image_with({{0, kMember}, {kStep, kMember}});
    const auto damaged = image_with({{0, kMember}, {kStep, kMember}, {2 * kStep, kDamage}});
    const auto member_in_last_window = image_with({{first_in_window, kMember}});
    const auto damage_in_last_window = image_with({{first_in_window, kDamage}});
    const auto end_mark_in_last_window = image_with({{last_member, kMember}});
    const auto chain_past_area_end = image_with({{overhanging, member_of(100, 2)}});
    const auto erased = image_with({});

    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        int64_t start;
        const char* walk;
        ChainPolicy policy;
        std::vector<int64_t> visited;
        ChainStop stop;
        int64_t end;
    };
    using namespace chain_policy;
    const Case cases[] = {
        // A sound chain: every walk visits both members and ends at the end mark.
        {"sound chain", sound, 0, "listing", listing, {0, kStep}, ChainStop::end, 2 * kStep},
        {"sound chain", sound, 0, "check", check, {0, kStep}, ChainStop::end, 2 * kStep},
        {"sound chain", sound, 0, "insertion", insertion, {0, kStep}, ChainStop::end, 2 * kStep},
        {"sound chain", sound, 0, "candidates", candidates, {0, kStep}, ChainStop::end, 2 * kStep},
        {"sound chain", sound, 0, "search", search, {0, kStep}, ChainStop::end, 2 * kStep},
        {"sound chain", sound, 0, "removal", removal, {0, kStep}, ChainStop::end, 2 * kStep},
        {"sound chain", sound, 0, "end of chain", end_of_chain, {0, kStep}, ChainStop::end, 2 * kStep},
        // A damaged header ends the listing, the offer and the end of chain; the others hold it a fault.
        {"damaged header", damaged, 0, "listing", listing, {0, kStep}, ChainStop::end, 2 * kStep},
        {"damaged header", damaged, 0, "check", check, {0, kStep}, ChainStop::damaged, 2 * kStep},
        {"damaged header", damaged, 0, "insertion", insertion, {0, kStep}, ChainStop::damaged, 2 * kStep},
        {"damaged header", damaged, 0, "candidates", candidates, {0, kStep}, ChainStop::end, 2 * kStep},
        {"damaged header", damaged, 0, "search", search, {0, kStep}, ChainStop::damaged, 2 * kStep},
        {"damaged header", damaged, 0, "removal", removal, {0, kStep}, ChainStop::damaged, 2 * kStep},
        {"damaged header", damaged, 0, "end of chain", end_of_chain, {0, kStep}, ChainStop::end, 2 * kStep},
        // The first member in the last header window: the listing, the check and the insertion take
        // it wherever it stands, the others read no header there.
        {"first member without room", member_in_last_window, first_in_window, "listing", listing,
         {first_in_window}, ChainStop::no_room, first_in_window + kStep},
        {"first member without room", member_in_last_window, first_in_window, "check", check,
         {first_in_window}, ChainStop::no_room, first_in_window + kStep},
        {"first member without room", member_in_last_window, first_in_window, "insertion", insertion,
         {first_in_window}, ChainStop::no_room, first_in_window + kStep},
        {"first member without room", member_in_last_window, first_in_window, "search", search, {},
         ChainStop::no_room, first_in_window},
        {"first member without room", member_in_last_window, first_in_window, "removal", removal, {},
         ChainStop::no_room, first_in_window},
        // Damage there: only the insertion judges the first header wherever it stands.
        {"first header damaged without room", damage_in_last_window, first_in_window, "check", check, {},
         ChainStop::no_room, first_in_window},
        {"first header damaged without room", damage_in_last_window, first_in_window, "insertion", insertion, {},
         ChainStop::damaged, first_in_window},
        {"first header damaged without room", damage_in_last_window, first_in_window, "search", search, {},
         ChainStop::no_room, first_in_window},
        // An end mark in the last header window: the check takes it for the end, anywhere inside the
        // area; for the insertion a header no longer fits there.
        {"end mark in the last window", end_mark_in_last_window, last_member, "check", check, {last_member},
         ChainStop::end, last_member + kStep},
        {"end mark in the last window", end_mark_in_last_window, last_member, "insertion", insertion, {last_member},
         ChainStop::no_room, last_member + kStep},
        {"end mark in the last window", end_mark_in_last_window, last_member, "search", search, {last_member},
         ChainStop::no_room, last_member + kStep},
        {"end mark in the last window at the start", erased, kLastWindow, "insertion", insertion, {},
         ChainStop::no_room, kLastWindow},
        {"end mark in the last window at the start", erased, kLastWindow, "check", check, {}, ChainStop::end,
         kLastWindow},
        // Behind the area end no end mark counts, not even for the check.
        {"chain past the area end", chain_past_area_end, overhanging, "check", check, {overhanging},
         ChainStop::no_room, past_end},
        {"chain past the area end", chain_past_area_end, overhanging, "listing", listing, {overhanging},
         ChainStop::no_room, past_end},
        // Bytes past the end of the file read as erased flash.
        {"file ends inside the area", std::vector<uint8_t>(0x100, 0xFF), 0x100, "search", search, {},
         ChainStop::end, 0x100},
    };
    for (const Case& c : cases) {
        const Walked walked = walk(c.image, c.start, c.policy);
        EXPECT_EQ(walked.visited, c.visited) << c.what << ", " << c.walk;
        EXPECT_EQ(walked.end.stop, c.stop) << c.what << ", " << c.walk;
        EXPECT_EQ(walked.end.position, c.end) << c.what << ", " << c.walk;
    }
}

TEST(ModuleChainWalk, TellsMembersEndMarkAndDamageByTheirHeader) {
    struct Case {
        const char* what;
        std::vector<uint8_t> window;
        std::optional<uint64_t> extent;  // of the member visited; nothing when the walk ends there
        ChainStop stop;
    };
    const Case cases[] = {
        {"member", window_with("-lh5-", 100), 30 + 3 + 100, ChainStop::end},
        {"stored member", window_with("-lh0-", 31), 30 + 3 + 31, ChainStop::end},
        {"erased flash", std::vector<uint8_t>(kHeaderWindow, 0xFF), std::nullopt, ChainStop::end},
        // A window that reads both ends the chain.
        {"member text over erased sizes", window_with("-lh5-", 0xFFFFFFFF), std::nullopt, ChainStop::end},
        {"no member text", window_with("-xx5-", 100), std::nullopt, ChainStop::damaged},
        // The extent is counted without the 32-bit wrap, so a walk always moves forward.
        {"extent past 4 GB", window_with("-lh5-", 0xFFFFFFFD, 0), 0x100000000, ChainStop::no_room},
    };
    for (const Case& c : cases) {
        FileHandle stream = stream_of(c.window);
        std::optional<uint64_t> extent;
        const auto note = [&](const ChainStep& step) {
            extent = step.extent;
            EXPECT_EQ(step.next(), static_cast<int64_t>(step.extent));
            // The visitor reads the header from the step.
            EXPECT_EQ(std::vector<uint8_t>(step.header.begin(), step.header.end()), c.window);
            return ChainVisit::step_over;
        };
        const ChainWalkEnd end = walk_module_chain(stream.get(), 0, kAreaEnd, chain_policy::search, note);
        EXPECT_EQ(extent, c.extent) << c.what;
        EXPECT_EQ(end.stop, c.stop) << c.what;
    }
}

TEST(ModuleChainWalk, TheVisitorReadsAgainOrStops) {
    FileHandle stream = stream_of(image_with({{0, kMember}, {kStep, kMember}}));
    std::vector<int64_t> visited;
    const ChainWalkEnd end =
        walk_module_chain(stream.get(), 0, kAreaEnd, chain_policy::insertion, [&](const ChainStep& step) {
            visited.push_back(step.position);
            if (visited.size() == 1) return ChainVisit::read_again;
            return step.position == kStep ? ChainVisit::stop : ChainVisit::step_over;
        });
    EXPECT_EQ(visited, (std::vector<int64_t>{0, 0, kStep}));
    EXPECT_EQ(end.stop, ChainStop::visitor);
    EXPECT_EQ(end.position, kStep);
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

TEST(RemoveModule, RefusesOverDamageOrAMemberPastTheEnd) {
    struct Case {
        const char* what;
        std::vector<uint8_t> behind;  // what stands behind the member taken out
        RemovalRefusal::Reason reason;
    };
    const std::vector<uint8_t> overhang = member_of(0x3A0, 4);
    const Case cases[] = {
        {"damaged header behind", kDamage, RemovalRefusal::Reason::damaged_chain},
        {"member reaching past the end", overhang, RemovalRefusal::Reason::past_area_end},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> image = image_with({{0, kMember}, {kStep, c.behind}});
        const std::vector<uint8_t>& before = image;
        FileHandle stream = stream_of(image);
        ImageJournal journal;
        std::vector<uint8_t> work_buffer(kHeaderWindow);
        const auto refusal = remove_module(stream.get(), journal, 0, kStep, kAreaEnd, work_buffer);
        ASSERT_TRUE(refusal) << c.what;
        EXPECT_EQ(refusal->reason, c.reason) << c.what;
        EXPECT_EQ(refusal->position, kStep) << c.what;
        EXPECT_EQ(contents(stream.get(), before.size()), before) << c.what;
    }
}

}  // namespace
}  // namespace kesto
