#include "image/module_chain.h"

#include <algorithm>
#include <cstring>

#include "codec/module_format.h"
#include "platform/files.h"

namespace kesto {

namespace {

using HeaderWindow = std::array<uint8_t, kHeaderWindow>;

// Whether the window's packed-size bytes read FF FF FF FF: the start of the erased space.
bool is_end_mark(const uint8_t* window) {
    return window[member_offset::packed_size] == 0xFF && window[member_offset::packed_size + 1] == 0xFF &&
           window[member_offset::packed_size + 2] == 0xFF && window[member_offset::packed_size + 3] == 0xFF;
}

// Whether a header window at position would reach the area end: walks read no header there.
bool leaves_no_room(int64_t position, int64_t area_end) {
    return position >= area_end - static_cast<int64_t>(kHeaderWindow);
}

// Reads the header window at position and says what stands there.
ChainStep read_chain_step(std::FILE* stream, int64_t position, int64_t area_end, HeaderWindow& window) {
    read_header_window(stream, position, window.data());
    ChainStep step{.position = position, .header = window};
    step.no_room = leaves_no_room(position, area_end);
    if (is_end_mark(window.data())) {
        step.entry = ChainEntry::end_mark;
    } else if (is_member(window.data(), kHeaderWindow)) {
        step.entry = ChainEntry::member;
        step.extent = member_extent(window.data());
    }
    return step;
}

// Whether the step's header is read although no header window fits behind it.
bool read_without_room(const ChainStep& step, bool first, FirstHeader rule) {
    if (!first) return false;
    return rule == FirstHeader::read_anywhere ||
           (rule == FirstHeader::member_anywhere && step.entry == ChainEntry::member);
}

// Gives why the walk stops at this step, or nothing when it visits the member there. An end mark
// outside its zone is no end mark to the walk: the chain ran out of room before it.
std::optional<ChainStop> chain_stop(const ChainStep& step, bool first, int64_t area_end, const ChainPolicy& policy) {
    if (step.entry == ChainEntry::end_mark) {
        const int64_t zone_end =
            policy.end_mark == EndMarkZone::inside_area ? area_end : area_end - static_cast<int64_t>(kHeaderWindow);
        return step.position < zone_end ? ChainStop::end : ChainStop::no_room;
    }
    if (step.no_room && !read_without_room(step, first, policy.first)) return ChainStop::no_room;
    if (step.entry == ChainEntry::not_member) {
        return policy.damaged == DamagedHeader::ends_chain ? ChainStop::end : ChainStop::damaged;
    }
    return std::nullopt;
}

}  // namespace

void read_header_window(std::FILE* stream, int64_t position, uint8_t* window) {
    const size_t got = read_at(stream, position, window, kHeaderWindow);
    std::fill(window + got, window + kHeaderWindow, uint8_t{0xFF});
}

ChainWalkEnd walk_module_chain(std::FILE* stream, int64_t start, int64_t area_end, const ChainPolicy& policy,
                               const ChainVisitor& visit) {
    HeaderWindow window;
    for (int64_t position = start;;) {
        // Every member's extent is at least 3 bytes, so only the first step stands at start.
        const ChainStep step = read_chain_step(stream, position, area_end, window);
        if (const auto stop = chain_stop(step, position == start, area_end, policy)) return {*stop, position};
        switch (visit(step)) {
            case ChainVisit::step_over:
                position = step.next();
                break;
            case ChainVisit::read_again:
                break;
            case ChainVisit::stop:
                return {ChainStop::visitor, position};
        }
    }
}

int64_t chain_end(std::FILE* stream, int64_t start, int64_t area_end) {
    return walk_module_chain(stream, start, area_end, chain_policy::end_of_chain,
                             [](const ChainStep&) { return ChainVisit::step_over; })
        .position;
}

namespace {

// Walks the members behind the one at position up to the end of the chain; gives what stands in
// the way of moving them.
std::optional<RemovalRefusal> removal_obstacle(std::FILE* stream, int64_t position, uint64_t extent, int64_t end) {
    const int64_t behind = position + static_cast<int64_t>(extent);
    if (behind > end) return RemovalRefusal{RemovalRefusal::Reason::past_area_end, position};
    std::optional<RemovalRefusal> refusal;
    const ChainWalkEnd walk = walk_module_chain(stream, behind, end, chain_policy::removal, [&](const ChainStep& step) {
        if (step.next() <= end) return ChainVisit::step_over;
        refusal = RemovalRefusal{RemovalRefusal::Reason::past_area_end, step.position};
        return ChainVisit::stop;
    });
    if (walk.stop == ChainStop::damaged) return RemovalRefusal{RemovalRefusal::Reason::damaged_chain, walk.position};
    return refusal;
}

// Bytes moved, or looked at when erasing, in one read: the run's work buffer at least.
constexpr size_t kMoveBlock = 0x10000;

// Gives the number of 0xFF bytes at the start of the n bytes, eight at a time where it can.
size_t erased_run_from_start(const uint8_t* bytes, size_t n) {
    size_t at = 0;
    for (uint64_t word; at + 8 <= n; at += 8) {
        std::memcpy(&word, bytes + at, 8);
        if (word != UINT64_MAX) break;
    }
    while (at < n && bytes[at] == 0xFF) ++at;
    return at;
}

// Gives the length of the n bytes without the 0xFF bytes at their end.
size_t unerased_length(const uint8_t* bytes, size_t n) {
    for (uint64_t word; n >= 8; n -= 8) {
        std::memcpy(&word, bytes + n - 8, 8);
        if (word != UINT64_MAX) break;
    }
    while (n > 0 && bytes[n - 1] == 0xFF) --n;
    return n;
}

// Writes 0xFF over the bytes from `from` to `end` that are not 0xFF already: in each block read,
// from its first such byte to its last. Erased flash needs no writing, and the free room is
// mostly erased, so the cost stays with the bytes that held data.
void erase_up_to(std::FILE* stream, ImageJournal& journal, int64_t from, int64_t end, std::vector<uint8_t>& block) {
    for (int64_t at = from; at < end;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(end - at, static_cast<int64_t>(block.size())));
        const size_t got = read_at(stream, at, block.data(), n);
        at += static_cast<int64_t>(n);
        if (got == n && erased_run_from_start(block.data(), n) == n) continue;
        // Bytes that cannot be read are written, as when the whole room was erased.
        std::fill(block.data() + got, block.data() + n, uint8_t{0});
        const size_t first = erased_run_from_start(block.data(), n);
        const size_t last = first + unerased_length(block.data() + first, n - first);
        if (first < last) {
            std::fill(block.data() + first, block.data() + last, uint8_t{0xFF});
            const int64_t block_start = at - static_cast<int64_t>(n);
            journaled_write(stream, journal, block_start + static_cast<int64_t>(first), block.data() + first,
                            last - first);
        }
    }
}

// Moves the bytes from `from` to `to` down to `onto`, a block at a time in rising order: a block
// lands below where the next one is read, so nothing is overwritten before it has moved.
void move_down(std::FILE* stream, ImageJournal& journal, int64_t from, int64_t to, int64_t onto,
               std::vector<uint8_t>& block) {
    for (int64_t at = from; at < to;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(to - at, static_cast<int64_t>(block.size())));
        if (read_at(stream, at, block.data(), n) != n) throw ImageWriteError("Can't read the image");
        journaled_write(stream, journal, onto + (at - from), block.data(), n);
        at += static_cast<int64_t>(n);
    }
}

}  // namespace

std::optional<RemovalRefusal> remove_module(std::FILE* stream, ImageJournal& journal, int64_t position,
                                            uint64_t extent, int64_t end, std::vector<uint8_t>& work_buffer) {
    if (auto refusal = removal_obstacle(stream, position, extent, end)) return refusal;
    // The members behind move down whole and in their order, then the room they left is erased.
    const int64_t behind = position + static_cast<int64_t>(extent);
    const int64_t tail_end = std::max(chain_end(stream, behind, end), behind);
    if (work_buffer.size() < kMoveBlock) work_buffer.resize(kMoveBlock);
    move_down(stream, journal, behind, tail_end, position, work_buffer);
    erase_up_to(stream, journal, tail_end - static_cast<int64_t>(extent), end, work_buffer);
    return std::nullopt;
}

void report_removal_refusal(Console& console, const std::string& image_name, const RemovalRefusal& refusal) {
    char where[16];
    std::snprintf(where, sizeof where, "%08Xh", static_cast<unsigned>(refusal.position));
    if (refusal.reason == RemovalRefusal::Reason::damaged_chain) {
        console_warning(console, "WARNING : " + image_name + " module chain is damaged at " + where + ".");
    } else {
        console_warning(console, "WARNING : " + image_name + " module at " + where +
                                     " reaches past the area end.");
    }
}

}  // namespace kesto
