#include "components/module_chain.h"

#include <algorithm>

#include "codec/module_format.h"
#include "platform/files.h"

namespace kesto {

void read_header_window_into(std::FILE* stream, int64_t position, uint8_t* window) {
    const size_t got = read_at(stream, position, window, kHeaderWindow);
    std::fill(window + got, window + kHeaderWindow, uint8_t{0xFF});
}

void read_header_window(std::FILE* stream, int64_t position, std::vector<uint8_t>& work_buffer) {
    read_header_window_into(stream, position, work_buffer.data());
}

bool is_end_mark(const uint8_t* window) {
    return window[member_offset::packed_size] == 0xFF && window[member_offset::packed_size + 1] == 0xFF &&
           window[member_offset::packed_size + 2] == 0xFF && window[member_offset::packed_size + 3] == 0xFF;
}

void remove_module(std::FILE* stream, ImageJournal& journal, int64_t position, uint32_t extent, int64_t end,
                   std::vector<uint8_t>& work_buffer) {
    int64_t moved = 0;
    std::vector<uint8_t> member;
    while (position + extent + moved < end) {
        const int64_t from = position + extent + moved;
        read_header_window(stream, from, work_buffer);
        if (is_end_mark(work_buffer.data()) || !is_member(work_buffer.data(), kHeaderWindow)) break;
        const uint64_t size = member_extent(work_buffer.data());
        if (static_cast<uint64_t>(from) + size > static_cast<uint64_t>(end)) break;
        member.resize(size);
        if (read_at(stream, from, member.data(), size) != size) break;
        journaled_write(stream, journal, position + moved, member.data(), size);
        moved += static_cast<int64_t>(size);
    }
    const int64_t erase_from = position + moved;
    if (erase_from < end) {
        const std::vector<uint8_t> erased(static_cast<size_t>(end - erase_from), 0xFF);
        journaled_write(stream, journal, erase_from, erased.data(), erased.size());
    }
}

}  // namespace kesto
