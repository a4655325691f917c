// The chain of modules in the compressed area: the one walk over it, which owns the rule of where
// a walk stops, with the few ways in which the walks differ named as its policy; the end of the
// chain; and taking one member out of the chain.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/little_endian.h"
#include "codec/module_format.h"
#include "image/image_journal.h"
#include "platform/console.h"

namespace kesto {

// Reads the 64-byte header window at position into window; bytes past the end of the file read as
// erased flash (0xFF).
void read_header_window(std::FILE* stream, int64_t position, uint8_t* window);

// What a walk over the chain finds at a position.
enum class ChainEntry {
    member,      // a member's header: the walk steps over its extent
    end_mark,    // erased flash: the chain ends and the free room begins
    not_member,  // neither: the chain is damaged here
};

// One step of the walk: the header window at a position and what it holds. The end mark is told
// before the member test: erased flash reads no "-lh" either, and a window that has both ends the
// chain.
struct ChainStep {
    int64_t position = 0;
    ChainEntry entry = ChainEntry::not_member;
    uint64_t extent = 0;   // a member's header, data and terminator byte; 0 for any other entry
    bool no_room = false;  // fewer than a header window's bytes are left before the area end
    std::span<const uint8_t, kHeaderWindow> header;  // the window as read; valid while the step is visited

    int64_t next() const { return position + static_cast<int64_t>(extent); }
    uint16_t load_segment() const { return load_le16(header.data() + member_offset::load_segment); }
};

// Where a walk reads its first header.
enum class FirstHeader {
    needs_room,       // as every other header: none is read within a header window of the area end
    member_anywhere,  // a member there is taken whatever room is left; anything else needs room
    read_anywhere,    // the header there is read and judged whatever room is left
};

// Where an end mark ends the chain as such; anywhere else the walk ends for want of room.
enum class EndMarkZone {
    header_room,  // only where a header window still fits before the area end
    inside_area,  // anywhere before the area end
};

// What a header that is neither a member nor the end mark means to the walk.
enum class DamagedHeader {
    ends_chain,  // the chain ends there as it ends at the end mark
    is_fault,    // the walk ends on the damage, which its caller reports or refuses
};

// How one walk differs from the others; every difference is a choice here, nowhere else.
struct ChainPolicy {
    FirstHeader first = FirstHeader::needs_room;
    EndMarkZone end_mark = EndMarkZone::header_room;
    DamagedHeader damaged = DamagedHeader::ends_chain;
};

// The walks over the chain, each with the policy it walks by.
namespace chain_policy {
// The /d listing: the first module is listed wherever it stands; the listing ends quietly.
inline constexpr ChainPolicy listing{FirstHeader::member_anywhere, EndMarkZone::header_room, DamagedHeader::ends_chain};
// The whole-image check: walks as the listing does, but an end mark anywhere inside the area is
// the chain's end and a damaged header is a fault.
inline constexpr ChainPolicy check{FirstHeader::member_anywhere, EndMarkZone::inside_area, DamagedHeader::is_fault};
// The insertion: the first header is judged wherever it stands; the module is appended at an end
// mark only where a header window still fits; a damaged header refuses the insertion.
inline constexpr ChainPolicy insertion{FirstHeader::read_anywhere, EndMarkZone::header_room, DamagedHeader::is_fault};
// The release and extract candidates of a slot kind: the offer ends at any end.
inline constexpr ChainPolicy candidates{FirstHeader::needs_room, EndMarkZone::header_room, DamagedHeader::ends_chain};
// The release and extract search: a damaged header ends the turn without a not-found report.
inline constexpr ChainPolicy search{FirstHeader::needs_room, EndMarkZone::header_room, DamagedHeader::is_fault};
// The members behind one that is taken out: a damaged header refuses the removal.
inline constexpr ChainPolicy removal{FirstHeader::needs_room, EndMarkZone::header_room, DamagedHeader::is_fault};
// Where the chain ends, for the move of a removal and for the place of the check bytes.
inline constexpr ChainPolicy end_of_chain{FirstHeader::needs_room, EndMarkZone::header_room, DamagedHeader::ends_chain};
}  // namespace chain_policy

// Why a walk ended.
enum class ChainStop {
    end,      // the end mark, or a damaged header that the policy takes for the end
    no_room,  // no header window fits before the area end
    damaged,  // a damaged header that the policy holds a fault
    visitor,  // the visitor ended the walk at a member
};

struct ChainWalkEnd {
    ChainStop stop = ChainStop::end;
    int64_t position = 0;  // of the header where the walk ended
};

// What the walk does after visiting a member.
enum class ChainVisit {
    step_over,   // on to the header behind the member
    read_again,  // the header at the same position once more: the member was taken out
    stop,        // the walk ends here
};

using ChainVisitor = std::function<ChainVisit(const ChainStep&)>;

// Walks the chain from start, visiting every member until the policy's stop rule or the visitor
// ends the walk. Only this walk reads the chain.
ChainWalkEnd walk_module_chain(std::FILE* stream, int64_t start, int64_t area_end, const ChainPolicy& policy,
                               const ChainVisitor& visit);

// Gives where the chain that starts at start ends: its end mark, its first header that is no
// member, or the first position within a header window of the area end.
int64_t chain_end(std::FILE* stream, int64_t start, int64_t area_end);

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
