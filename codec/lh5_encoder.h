// The front half of the lh5 encoder: a sliding window over the input, a search tree over
// the window's strings that finds the longest earlier match of every position, and one step
// of lazy matching that chooses between a literal and a match.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "codec/codec_state.h"
#include "codec/lh5_block_coder.h"

namespace kesto {

inline constexpr unsigned kDictionarySize = 8192;
// Two laps of the dictionary and the longest match behind them.
inline constexpr unsigned kWindowSize = 2 * kDictionarySize + kMaxMatch;
// Roots 8192 + c for strings that begin with byte c.
inline constexpr unsigned kRootBase = kDictionarySize;
inline constexpr unsigned kNodeCount = kDictionarySize + 256;
// Leaves are numbered by their window position, 8192 to 16383.
inline constexpr unsigned kLeafEnd = 2 * kDictionarySize;
// node_links entries from 16384 on are the heads of the child lists.
inline constexpr unsigned kListHeadBase = 2 * kDictionarySize;
inline constexpr unsigned kListHeadCount = kNodeCount + 16 * 255;
inline constexpr uint16_t kPercolateFlag = 0x8000;

// A node's parent and the next member of the child list it belongs to, side by side: walking a
// list reads both. List heads (from kListHeadBase on) use next only.
struct NodeLink {
    uint16_t parent;
    uint16_t next;
};

struct MatchFinder {
    std::unique_ptr<uint8_t[]> window;          // kWindowSize bytes
    std::unique_ptr<uint8_t[]> node_level;      // kNodeCount
    std::unique_ptr<uint8_t[]> node_children;   // kNodeCount
    std::unique_ptr<uint16_t[]> node_position;  // kNodeCount
    std::unique_ptr<NodeLink[]> node_links;     // kListHeadBase + kListHeadCount
    std::unique_ptr<uint16_t[]> node_prev;      // kLeafEnd

    unsigned current_position = kDictionarySize;
    int lookahead = 0;
    unsigned match_length = 0;
    unsigned match_position = 0;
    uint16_t free_node = 1;

    std::FILE* in = nullptr;
    bool show_progress = false;
};

// Gives the match finder with its six work areas; ends the run with "Out of memory." when
// one of them cannot be had.
std::unique_ptr<MatchFinder> make_match_finder(const AreaGate& gate = {});

// Packs the whole input (open, at its start) into the lh5 bit stream written to out. Afterwards
// packed_count holds the packed bytes written and store_instead tells whether the member must
// be stored instead. With show_progress, one "." goes to standard error per 8192 bytes.
void encode_stream(CodecState& codec, std::FILE* in, std::FILE* out, bool show_progress);

}  // namespace kesto
