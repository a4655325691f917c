#include "components/module_chain.h"

#include <algorithm>
#include <cstring>

#include "codec/module_format.h"
#include "platform/files.h"

namespace kesto {

void read_header_window(std::FILE* stream, int64_t position, uint8_t* window) {
    const size_t got = read_at(stream, position, window, kHeaderWindow);
    std::fill(window + got, window + kHeaderWindow, uint8_t{0xFF});
}

bool is_end_mark(const uint8_t* window) {
    return window[member_offset::packed_size] == 0xFF && window[member_offset::packed_size + 1] == 0xFF &&
           window[member_offset::packed_size + 2] == 0xFF && window[member_offset::packed_size + 3] == 0xFF;
}

ChainStep read_chain_step(std::FILE* stream, int64_t position, int64_t area_end, uint8_t* window) {
    read_header_window(stream, position, window);
    ChainStep step;
    step.position = position;
    step.no_room = leaves_no_room(position, area_end);
    if (is_end_mark(window)) {
        step.entry = ChainEntry::end_mark;
    } else if (is_member(window, kHeaderWindow)) {
        step.entry = ChainEntry::member;
        step.extent = member_extent(window);
    }
    return step;
}

int64_t chain_end(std::FILE* stream, int64_t position, int64_t area_end, uint8_t* window) {
    while (true) {
        const ChainStep step = read_chain_step(stream, position, area_end, window);
        if (step.entry != ChainEntry::member || step.no_room) return position;
        position = step.next();
    }
}

namespace {

// Walks the members behind the one at position up to the end mark; gives what stands in the way
// of moving them.
std::optional<RemovalRefusal> removal_obstacle(std::FILE* stream, int64_t position, uint64_t extent, int64_t end,
                                               uint8_t* window) {
    if (position + static_cast<int64_t>(extent) > end) return RemovalRefusal{RemovalRefusal::Reason::past_area_end, position};
    for (int64_t at = position + static_cast<int64_t>(extent); at < end;) {
        const ChainStep step = read_chain_step(stream, at, end, window);
        // Like every walk, this one reads no header within a window of the area end.
        if (step.entry == ChainEntry::end_mark || step.no_room) return std::nullopt;
        if (step.entry == ChainEntry::not_member) return RemovalRefusal{RemovalRefusal::Reason::damaged_chain, at};
        if (step.next() > end) return RemovalRefusal{RemovalRefusal::Reason::past_area_end, at};
        at = step.next();
    }
    return std::nullopt;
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
    if (auto refusal = removal_obstacle(stream, position, extent, end, work_buffer.data())) return refusal;
    // The members behind move down whole and in their order, then the room they left is erased.
    const int64_t behind = position + static_cast<int64_t>(extent);
    const int64_t tail_end = std::max(chain_end(stream, behind, end, work_buffer.data()), behind);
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
