// The chain of modules in the compressed area: reading header windows, the end mark, and taking
// one member out of the chain.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "codec/module_format.h"
#include "image/image_journal.h"
#include "platform/console.h"

namespace kesto {

// Reads the 64-byte header window at position into window; bytes past the end of the file read as
// erased flash (0xFF).
void read_header_window(std::FILE* stream, int64_t position, uint8_t* window);

// Whether the window's packed-size bytes read FF FF FF FF: the start of the erased space.
bool is_end_mark(const uint8_t* window);

// Whether a header window at position would reach the area end: walks read no header there.
inline bool leaves_no_room(int64_t position, int64_t area_end) {
    return position >= area_end - static_cast<int64_t>(kHeaderWindow);
}

// What a walk over the chain finds at a position.
enum class ChainEntry {
    member,      // a member's header: the walk steps over its extent
    end_mark,    // erased flash: the chain ends and the free room begins
    not_member,  // neither: the chain is damaged here
};

// One step of a walk over the chain: the header window at a position, read into the caller's
// window, and what it holds. Every walk over the chain (the listing, the release and extract
// search, the insertion and the removal) steps with it.
struct ChainStep {
    int64_t position = 0;
    ChainEntry entry = ChainEntry::not_member;
    uint64_t extent = 0;   // a member's header, data and terminator byte; 0 for any other entry
    bool no_room = false;  // fewer than a header window's bytes are left before the area end
    int64_t next() const { return position + static_cast<int64_t>(extent); }
};

// Reads the header window at position into window and says what stands there. The end mark is
// told before the member test: erased flash reads no "-lh" either, and a window that has both
// ends the chain.
ChainStep read_chain_step(std::FILE* stream, int64_t position, int64_t area_end, uint8_t* window);

// Gives where the chain that starts at position ends: its end mark, its first header that is no
// member, or the first position within a header window of the area end.
int64_t chain_end(std::FILE* stream, int64_t position, int64_t area_end, uint8_t* window);

// Why a member was not taken out of the chain: a header behind it that is neither a member nor
// the end mark, or a member (it or one behind it) that reaches past the area end. Moving members
// over damage, or erasing up to the end over a member that overhangs it, would lose modules that
// nobody named.
struct RemovalRefusal {
    enum class Reason { damaged_chain, past_area_end } reason;
    int64_t position;  // of the header in the way
};

// Takes the member of that extent at position out of the chain that ends before end: moves the
// members behind it down, whole and in their order, and erases the freed bytes up to end with 0xFF.
// The chain behind it is checked first: when it is damaged or overhangs the end, nothing is written
// and the refusal says where.
std::optional<RemovalRefusal> remove_module(std::FILE* stream, ImageJournal& journal, int64_t position,
                                            uint64_t extent, int64_t end, std::vector<uint8_t>& work_buffer);

// Prints the warning that says why a removal was refused.
void report_removal_refusal(Console& console, const std::string& image_name, const RemovalRefusal& refusal);

}  // namespace kesto
