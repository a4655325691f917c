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

// The match finder's work areas and match state, in locals for the hot loop: stores through
// the byte areas could alias the MatchFinder's members, and the compiler would load them again
// after each one.
struct Tree {
    const uint8_t* window;
    uint8_t* level;
    uint8_t* children;
    uint16_t* position;
    NodeLink* links;
    uint16_t* prev;
    unsigned current_position;
    int lookahead;
    unsigned match_length;
    unsigned match_position;
    unsigned free_node;

    explicit Tree(const MatchFinder& f)
        : window(f.window.get()), level(f.node_level.get()), children(f.node_children.get()),
          position(f.node_position.get()), links(f.node_links.get()), prev(f.node_prev.get()),
          current_position(f.current_position), lookahead(f.lookahead), match_length(f.match_length),
          match_position(f.match_position), free_node(f.free_node) {}

    // Hands the state back to the MatchFinder.
    void store(MatchFinder& f) const {
        f.current_position = current_position;
        f.lookahead = lookahead;
        f.match_length = match_length;
        f.match_position = match_position;
        f.free_node = static_cast<uint16_t>(free_node);
    }
};

// Gives the head of the list that holds the children of q continuing with byte c.
inline unsigned list_head(unsigned q, unsigned c) { return q + 16 * c + kListHeadBase; }

// Gives the child of q that continues with byte c, or 0. Lists are shared by several (q, c)
// pairs: a member belongs to q when q is its parent.
inline unsigned find_child(Tree& t, unsigned q, unsigned c) {
    unsigned r = t.links[list_head(q, c)].next;
    t.links[0].parent = static_cast<uint16_t>(q);
    while (t.links[r].parent != q) r = t.links[r].next;
    return r;
}

// Adds r at the head of the list of q's children that continue with byte c.
inline void add_child(Tree& t, unsigned q, unsigned c, unsigned r) {
    const unsigned h = list_head(q, c);
    const unsigned old_head = t.links[h].next;
    t.links[h].next = static_cast<uint16_t>(r);
    t.links[r].next = static_cast<uint16_t>(old_head);
    t.prev[old_head] = static_cast<uint16_t>(r);
    t.prev[r] = static_cast<uint16_t>(h);
    t.links[r].parent = static_cast<uint16_t>(q);
    ++t.children[q];
}

// Puts n into the place that r holds in its child list.
inline void take_place(Tree& t, unsigned r, unsigned n) {
    const unsigned prev = t.prev[r];
    const unsigned next = t.links[r].next;
    t.links[n].next = static_cast<uint16_t>(next);
    t.prev[n] = static_cast<uint16_t>(prev);
    t.links[prev].next = static_cast<uint16_t>(n);
    t.prev[next] = static_cast<uint16_t>(n);
}

// Takes r out of its child list.
inline void unlink(Tree& t, unsigned r) {
    const unsigned prev = t.prev[r];
    const unsigned next = t.links[r].next;
    t.links[prev].next = static_cast<uint16_t>(next);
    t.prev[next] = static_cast<uint16_t>(prev);
}

// Gives a stored position as a window position: leaves and positions at or after p belong to
// the previous lap of the window, whose text now lies 8192 bytes lower.
inline unsigned window_position(unsigned stored, unsigned p) {
    return stored >= p ? stored - kDictionarySize : stored;
}

// Puts a branch node between r and its parent where the string at p parts from r's prefix,
// match_length bytes in.
inline void split(Tree& t, unsigned r, unsigned p) {
    const unsigned n = t.free_node;
    t.free_node = t.links[n].next;
    t.children[n] = 0;
    take_place(t, r, n);
    t.links[n].parent = t.links[r].parent;
    t.level[n] = static_cast<uint8_t>(t.match_length);
    t.position[n] = static_cast<uint16_t>(p);
    add_child(t, n, t.window[t.match_position + t.match_length], r);
    add_child(t, n, t.window[p + t.match_length], p);
}

// Inserts the string at the current position and leaves its longest earlier match in
// match_length and match_position.
inline void insert_string(Tree& t) {
    const unsigned p = t.current_position;
    const uint8_t* window = t.window;
    unsigned q;
    unsigned r;
    if (t.match_length >= 4) {
        // The string one byte after the previous match matches at least match_length - 1 bytes:
        // start from its leaf and climb to where the prefixes are short enough.
        --t.match_length;
        r = (t.match_position + 1) | kDictionarySize;
        while (t.links[r].parent == 0) r = t.links[r].next;
        q = t.links[r].parent;
        while (t.level[q] >= t.match_length) {
            r = q;
            q = t.links[q].parent;
        }
        // Nodes above were passed without a visit: hand the new position up the flagged chain.
        unsigned up = q;
        while (t.position[up] & kPercolateFlag) {
            t.position[up] = static_cast<uint16_t>(p);
            up = t.links[up].parent;
        }
        if (up < kDictionarySize) t.position[up] = static_cast<uint16_t>(p | kPercolateFlag);
    } else {
        q = kRootBase + window[p];
        const unsigned c = window[p + 1];
        r = find_child(t, q, c);
        if (r == 0) {
            add_child(t, q, c, p);
            t.match_length = 1;
            return;
        }
        t.match_length = 2;
    }
    for (;;) {
        unsigned limit;
        if (r >= kDictionarySize) {
            limit = kMaxMatch;
            t.match_position = r;
        } else {
            limit = t.level[r];
            t.match_position = t.position[r] & kPositionMask;
        }
        t.match_position = window_position(t.match_position, p);
        const uint8_t* here = window + p;
        const uint8_t* there = window + t.match_position;
        unsigned length = t.match_length;
        while (length < limit && here[length] == there[length]) ++length;
        t.match_length = length;
        if (length < limit) {
            split(t, r, p);
            return;
        }
        if (length >= kMaxMatch) break;
        t.position[r] = static_cast<uint16_t>(p);
        q = r;
        const unsigned c = window[p + length];
        r = find_child(t, q, c);
        if (r == 0) {
            add_child(t, q, c, p);
            return;
        }
        ++t.match_length;
    }
    // A full-length match: the new leaf replaces the old one, which points on to it.
    take_place(t, r, p);
    t.links[p].parent = static_cast<uint16_t>(q);
    t.links[r].parent = 0;
    t.links[r].next = static_cast<uint16_t>(p);
}

// Takes the leaf p (the string leaving the dictionary) out of the tree, and with it a branch
// node that would be left with one child.
inline void delete_leaf(Tree& t, unsigned p) {
    if (t.links[p].parent == 0) return;
    unlink(t, p);
    const unsigned r = t.links[p].parent;
    t.links[p].parent = 0;
    if (r >= kRootBase) return;
    if (--t.children[r] > 1) return;

    // The ancestors keep the most recent position of the departing node's strings.
    const unsigned latest = window_position(t.position[r] & kPositionMask, p);
    unsigned s = latest;
    unsigned q = t.links[r].parent;
    while (t.position[q] & kPercolateFlag) {
        s = std::max(s, window_position(t.position[q] & kPositionMask, p));
        t.position[q] = static_cast<uint16_t>(s | kDictionarySize);
        q = t.links[q].parent;
    }
    if (q < kDictionarySize) {
        s = std::max(s, window_position(t.position[q], p));
        t.position[q] = static_cast<uint16_t>(s | kDictionarySize | kPercolateFlag);
    }

    const unsigned last = find_child(t, r, t.window[latest + t.level[r]]);
    unlink(t, last);
    take_place(t, r, last);
    t.links[last].parent = t.links[r].parent;
    t.links[r].parent = 0;
    t.links[r].next = static_cast<uint16_t>(t.free_node);
    t.free_node = r;
}

// Fills window[from..from+count) from the input; bytes the input does not have become zero.
unsigned read_window(CodecState& codec, MatchFinder& f, unsigned from, unsigned count) {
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
    NodeLink* links = f.node_links.get();
    for (unsigned i = kDictionarySize; i < kLeafEnd; ++i) links[i].parent = 0;
    for (unsigned i = 1; i < kDictionarySize - 1; ++i) links[i].next = static_cast<uint16_t>(i + 1);
    links[kDictionarySize - 1].next = 0;
    f.free_node = 1;
    for (unsigned i = kListHeadBase; i < kListHeadBase + kListHeadCount; ++i) links[i].next = 0;
}

// Moves on by one position, sliding the window when the current position leaves its upper lap.
inline void advance(CodecState& codec, MatchFinder& f, Tree& t) {
    --t.lookahead;
    if (++t.current_position == kLeafEnd) [[unlikely]] {
        uint8_t* window = f.window.get();
        std::memmove(window, window + kDictionarySize, kDictionarySize + kMaxMatch);
        t.lookahead += static_cast<int>(read_window(codec, f, kDictionarySize + kMaxMatch, kDictionarySize));
        t.current_position = kDictionarySize;
        if (f.show_progress) codec.output.to_stderr(".");
    }
    delete_leaf(t, t.current_position);
    insert_string(t);
}

// A match is never longer than the input left at the current position.
inline void cap_match_length(Tree& t) {
    if (t.match_length > static_cast<unsigned>(t.lookahead)) {
        t.match_length = static_cast<unsigned>(t.lookahead);
    }
}

}  // namespace

std::unique_ptr<MatchFinder> make_match_finder(const AreaGate& gate) {
    auto f = std::make_unique<MatchFinder>();
    f->window = allocate_area<uint8_t>(gate, "window", kWindowSize);
    f->node_level = allocate_area<uint8_t>(gate, "node_level", kNodeCount);
    f->node_children = allocate_area<uint8_t>(gate, "node_children", kNodeCount);
    f->node_position = allocate_area<uint16_t>(gate, "node_position", kNodeCount);
    f->node_links = allocate_area<NodeLink>(gate, "node_links", kListHeadBase + kListHeadCount);
    f->node_prev = allocate_area<uint16_t>(gate, "node_prev", kLeafEnd);
    return f;
}

void encode_stream(CodecState& codec, std::FILE* in, std::FILE* out, bool show_progress) {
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
    Tree t(f);
    insert_string(t);
    cap_match_length(t);
    while (t.lookahead > 0 && !codec.store_instead) {
        const unsigned previous_length = t.match_length;
        const unsigned previous_position = t.match_position;
        advance(codec, f, t);
        cap_match_length(t);
        // One step of lazy matching: a match is taken only when the next position's is no longer.
        if (t.match_length > previous_length || previous_length < kMinMatch) {
            queue_token(codec, t.window[t.current_position - 1], 0);
        } else {
            queue_token(codec, previous_length + kMatchSymbolBias,
                        (t.current_position - previous_position - 2) & (kDictionarySize - 1));
            for (unsigned i = 1; i < previous_length; ++i) advance(codec, f, t);
            cap_match_length(t);
        }
    }
    t.store(f);
    coder_finish(codec);
}

}  // namespace kesto
