#include "components/module_chain.h"

#include <algorithm>

#include "codec/little_endian.h"
#include "codec/module_header.h"
#include "platform/files.h"

namespace kesto {

void read_header_window(std::FILE* stream, int64_t position, uint8_t* window) {
    const size_t got = read_at(stream, position, window, kHeaderWindow);
    std::fill(window + got, window + kHeaderWindow, uint8_t{0xFF});
}

uint64_t chain_extent(const uint8_t* header) {
    return uint64_t{header[member_offset::header_size]} + 3 + load_le32(header + member_offset::packed_size);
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
        step.extent = chain_extent(window);
    }
    return step;
}

void remove_module(std::FILE* stream, ImageJournal& journal, int64_t position, uint64_t extent, int64_t end,
                   std::vector<uint8_t>& work_buffer) {
    const int64_t behind = position + static_cast<int64_t>(extent);
    int64_t moved = 0;
    std::vector<uint8_t> member;
    while (behind + moved < end) {
        const int64_t from = behind + moved;
        const ChainStep step = read_chain_step(stream, from, end, work_buffer.data());
        // The move ends where the chain does, and before a member that would reach past the end.
        if (step.entry != ChainEntry::member || step.next() > end) break;
        member.resize(step.extent);
        if (read_at(stream, from, member.data(), member.size()) != member.size()) break;
        journaled_write(stream, journal, position + moved, member.data(), member.size());
        moved += static_cast<int64_t>(member.size());
    }
    const int64_t erase_from = position + moved;
    if (erase_from < end) {
        const std::vector<uint8_t> erased(static_cast<size_t>(end - erase_from), 0xFF);
        journaled_write(stream, journal, erase_from, erased.data(), erased.size());
    }
}

}  // namespace kesto
