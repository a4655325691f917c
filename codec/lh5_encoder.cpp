#include "codec/lh5_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "codec/counted_io.h"

namespace kesto {

namespace {

constexpr uint16_t kPositionMask = 0x7FFF;

// Gives a zeroed work area of count entries, or ends the run with "Out of memory.".
template <typename T>
std::unique_ptr<T[]> allocate_area(const AreaGate& gate, std::string_view name, size_t count) {
    std::unique_ptr<T[]> area;
    if (!gate || gate(name, count * sizeof(T))) area.reset(new (std::nothrow) T[count]());
    if (!area) fatal_error("Out of memory.");
    return area;
}

// Gives the head of the list that holds the children of q continuing with byte c.
inline unsigned list_head(unsigned q, unsigned c) { return q + 16 * c + kListHeadBase; }

// Gives the child of q that continues with byte c, or 0. Lists are shared by several (q, c)
// pairs: a member belongs to q when q is its parent.
inline unsigned find_child(MatchFinder& f, unsigned q, unsigned c) {
    unsigned r = f.node_next[list_head(q, c)];
    f.node_parent[0] = static_cast<uint16_t>(q);
    while (f.node_parent[r] != q) r = f.node_next[r];
    return r;
}

// Adds r at the head of the list of q's children that continue with byte c.
inline void add_child(MatchFinder& f, unsigned q, unsigned c, unsigned r) {
    const unsigned h = list_head(q, c);
    const unsigned old_head = f.node_next[h];
    f.node_next[h] = static_cast<uint16_t>(r);
    f.node_next[r] = static_cast<uint16_t>(old_head);
    f.node_prev[old_head] = static_cast<uint16_t>(r);
    f.node_prev[r] = static_cast<uint16_t>(h);
    f.node_parent[r] = static_cast<uint16_t>(q);
    ++f.node_children[q];
}

// Puts n into the place that r holds in its child list.
inline void take_place(MatchFinder& f, unsigned r, unsigned n) {
    const unsigned prev = f.node_prev[r];
    const unsigned next = f.node_next[r];
    f.node_next[n] = static_cast<uint16_t>(next);
    f.node_prev[n] = static_cast<uint16_t>(prev);
    f.node_next[prev] = static_cast<uint16_t>(n);
    f.node_prev[next] = static_cast<uint16_t>(n);
}

// Takes r out of its child list.
inline void unlink(MatchFinder& f, unsigned r) {
    const unsigned prev = f.node_prev[r];
    const unsigned next = f.node_next[r];
    f.node_next[prev] = static_cast<uint16_t>(next);
    f.node_prev[next] = static_cast<uint16_t>(prev);
}

// Gives a stored position as a window position: leaves and positions at or after p belong to
// the previous lap of the window, whose text now lies 8192 bytes lower.
inline unsigned window_position(unsigned stored, unsigned p) {
    return stored >= p ? stored - kDictionarySize : stored;
}

// Puts a branch node between r and its parent where the string at p parts from r's prefix,
// match_length bytes in.
void split(MatchFinder& f, unsigned r, unsigned p) {
    const unsigned n = f.free_node;
    f.free_node = f.node_next[n];
    f.node_children[n] = 0;
    take_place(f, r, n);
    f.node_parent[n] = f.node_parent[r];
    f.node_level[n] = static_cast<uint8_t>(f.match_length);
    f.node_position[n] = static_cast<uint16_t>(p);
    add_child(f, n, f.window[f.match_position + f.match_length], r);
    add_child(f, n, f.window[p + f.match_length], p);
}

// Inserts the string at the current position and leaves its longest earlier match in
// match_length and match_position.
void insert_string(MatchFinder& f) {
    const unsigned p = f.current_position;
    const uint8_t* window = f.window.get();
    unsigned q;
    unsigned r;
    if (f.match_length >= 4) {
        // The string one byte after the previous match matches at least match_length - 1 bytes:
        // start from its leaf and climb to where the prefixes are short enough.
        --f.match_length;
        r = (f.match_position + 1) | kDictionarySize;
        while (f.node_parent[r] == 0) r = f.node_next[r];
        q = f.node_parent[r];
        while (f.node_level[q] >= f.match_length) {
            r = q;
            q = f.node_parent[q];
        }
        // Nodes above were passed without a visit: hand the new position up the flagged chain.
        unsigned t = q;
        while (f.node_position[t] & kPercolateFlag) {
            f.node_position[t] = static_cast<uint16_t>(p);
            t = f.node_parent[t];
        }
        if (t < kDictionarySize) f.node_position[t] = static_cast<uint16_t>(p | kPercolateFlag);
    } else {
        q = kRootBase + window[p];
        const unsigned c = window[p + 1];
        r = find_child(f, q, c);
        if (r == 0) {
            add_child(f, q, c, p);
            f.match_length = 1;
            return;
        }
        f.match_length = 2;
    }
    for (;;) {
        unsigned limit;
        if (r >= kDictionarySize) {
            limit = kMaxMatch;
            f.match_position = r;
        } else {
            limit = f.node_level[r];
            f.match_position = f.node_position[r] & kPositionMask;
        }
        f.match_position = window_position(f.match_position, p);
        const uint8_t* here = window + p;
        const uint8_t* there = window + f.match_position;
        unsigned length = f.match_length;
        while (length < limit && here[length] == there[length]) ++length;
        f.match_length = length;
        if (length < limit) {
            split(f, r, p);
            return;
        }
        if (length >= kMaxMatch) break;
        f.node_position[r] = static_cast<uint16_t>(p);
        q = r;
        const unsigned c = window[p + length];
        r = find_child(f, q, c);
        if (r == 0) {
            add_child(f, q, c, p);
            return;
        }
        ++f.match_length;
    }
    // A full-length match: the new leaf replaces the old one, which points on to it.
    take_place(f, r, p);
    f.node_parent[p] = static_cast<uint16_t>(q);
    f.node_parent[r] = 0;
    f.node_next[r] = static_cast<uint16_t>(p);
}

// Takes the leaf p (the string leaving the dictionary) out of the tree, and with it a branch
// node that would be left with one child.
void delete_leaf(MatchFinder& f, unsigned p) {
    if (f.node_parent[p] == 0) return;
    unlink(f, p);
    const unsigned r = f.node_parent[p];
    f.node_parent[p] = 0;
    if (r >= kRootBase) return;
    if (--f.node_children[r] > 1) return;

    // The ancestors keep the most recent position of the departing node's strings.
    const unsigned t = window_position(f.node_position[r] & kPositionMask, p);
    unsigned s = t;
    unsigned q = f.node_parent[r];
    while (f.node_position[q] & kPercolateFlag) {
        s = std::max(s, window_position(f.node_position[q] & kPositionMask, p));
        f.node_position[q] = static_cast<uint16_t>(s | kDictionarySize);
        q = f.node_parent[q];
    }
    if (q < kDictionarySize) {
        s = std::max(s, window_position(f.node_position[q], p));
        f.node_position[q] = static_cast<uint16_t>(s | kDictionarySize | kPercolateFlag);
    }

    const unsigned last = find_child(f, r, f.window[t + f.node_level[r]]);
    unlink(f, last);
    take_place(f, r, last);
    f.node_parent[last] = f.node_parent[r];
    f.node_parent[r] = 0;
    f.node_next[r] = f.free_node;
    f.free_node = static_cast<uint16_t>(r);
}

// Fills window[from..from+count) from the input; bytes the input does not have become zero.
unsigned read_window(Codec& codec, MatchFinder& f, unsigned from, unsigned count) {
    uint8_t* start = f.window.get() + from;
    const size_t got = read_counted(codec, f.in, start, count);
    std::fill(start + got, start + count, uint8_t{0});
    return static_cast<unsigned>(got);
}

// Empties the tree and the window for a new member.
void reset_match_finder(MatchFinder& f) {
    std::fill_n(f.window.get(), kWindowSize, uint8_t{0});
    std::fill_n(f.node_level.get() + kRootBase, 256, uint8_t{1});
    std::fill_n(f.node_position.get() + kRootBase, 256, uint16_t{0});
    std::fill_n(f.node_parent.get() + kDictionarySize, kDictionarySize, uint16_t{0});
    for (unsigned i = 1; i < kDictionarySize - 1; ++i) f.node_next[i] = static_cast<uint16_t>(i + 1);
    f.node_next[kDictionarySize - 1] = 0;
    f.free_node = 1;
    std::fill_n(f.node_next.get() + kListHeadBase, kListHeadCount, uint16_t{0});
}

// Moves on by one position, sliding the window when the current position leaves its upper lap.
void advance(Codec& codec, MatchFinder& f) {
    --f.lookahead;
    if (++f.current_position == kLeafEnd) {
        uint8_t* window = f.window.get();
        std::memmove(window, window + kDictionarySize, kDictionarySize + kMaxMatch);
        f.lookahead += static_cast<int>(
            read_window(codec, f, kDictionarySize + kMaxMatch, kDictionarySize));
        f.current_position = kDictionarySize;
        if (f.show_progress) codec.output.to_stderr(".");
    }
    delete_leaf(f, f.current_position);
    insert_string(f);
}

// A match is never longer than the input left at the current position.
inline void cap_match_length(MatchFinder& f) {
    if (f.match_length > static_cast<unsigned>(f.lookahead)) {
        f.match_length = static_cast<unsigned>(f.lookahead);
    }
}

}  // namespace

std::unique_ptr<MatchFinder> make_match_finder(const AreaGate& gate) {
    auto f = std::make_unique<MatchFinder>();
    f->window = allocate_area<uint8_t>(gate, "window", kWindowSize);
    f->node_level = allocate_area<uint8_t>(gate, "node_level", kNodeCount);
    f->node_children = allocate_area<uint8_t>(gate, "node_children", kNodeCount);
    f->node_position = allocate_area<uint16_t>(gate, "node_position", kNodeCount);
    f->node_parent = allocate_area<uint16_t>(gate, "node_parent", kLeafEnd);
    f->node_prev = allocate_area<uint16_t>(gate, "node_prev", kLeafEnd);
    f->node_next = allocate_area<uint16_t>(gate, "node_next", kListHeadBase + kListHeadCount);
    return f;
}

void encode_stream(Codec& codec, std::FILE* in, std::FILE* out, bool show_progress) {
    if (!codec.match_finder) codec.match_finder = make_match_finder();
    MatchFinder& f = *codec.match_finder;
    reset_match_finder(f);
    f.in = in;
    f.show_progress = show_progress;
    coder_start(codec, out);
    f.lookahead = static_cast<int>(read_window(codec, f, kDictionarySize, kDictionarySize + kMaxMatch));
    f.match_length = 0;
    f.match_position = 0;
    f.current_position = kDictionarySize;
    insert_string(f);
    cap_match_length(f);
    while (f.lookahead > 0 && !codec.store_instead) {
        const unsigned previous_length = f.match_length;
        const unsigned previous_position = f.match_position;
        advance(codec, f);
        cap_match_length(f);
        // One step of lazy matching: a match is taken only when the next position's is no longer.
        if (f.match_length > previous_length || previous_length < kMinMatch) {
            queue_token(codec, f.window[f.current_position - 1], 0);
        } else {
            queue_token(codec, previous_length + kMatchSymbolBias,
                        (f.current_position - previous_position - 2) & (kDictionarySize - 1));
            for (unsigned i = 1; i < previous_length; ++i) advance(codec, f);
            cap_match_length(f);
        }
    }
    coder_finish(codec);
}

}  // namespace kesto
