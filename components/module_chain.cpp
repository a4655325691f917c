#include "components/module_chain.h"

#include <algorithm>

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

}  // namespace

std::optional<RemovalRefusal> remove_module(std::FILE* stream, ImageJournal& journal, int64_t position,
                                            uint64_t extent, int64_t end, std::vector<uint8_t>& work_buffer) {
    if (auto refusal = removal_obstacle(stream, position, extent, end, work_buffer.data())) return refusal;
    const int64_t behind = position + static_cast<int64_t>(extent);
    int64_t moved = 0;
    std::vector<uint8_t> member;
    while (behind + moved < end) {
        const int64_t from = behind + moved;
        const ChainStep step = read_chain_step(stream, from, end, work_buffer.data());
        if (step.entry != ChainEntry::member || step.no_room) break;
        member.resize(step.extent);
        if (read_at(stream, from, member.data(), member.size()) != member.size()) {
            throw ImageWriteError("Can't read the image");
        }
        journaled_write(stream, journal, position + moved, member.data(), member.size());
        moved += static_cast<int64_t>(member.size());
    }
    const int64_t erase_from = position + moved;
    if (erase_from < end) {
        const std::vector<uint8_t> erased(static_cast<size_t>(end - erase_from), 0xFF);
        journaled_write(stream, journal, erase_from, erased.data(), erased.size());
    }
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
