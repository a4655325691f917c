#include <algorithm>
#include <array>

#include "codec/lh5_block_coder.h"

namespace kesto {

namespace {

// The heap of symbols and inner nodes, least frequent on top; entry 0 is unused.
struct FrequencyHeap {
    std::array<uint16_t, kSymbolCount + 1> entry{};
    unsigned size = 0;
    const uint16_t* freq = nullptr;
};

// Lets entry i sink to its place; on a tie between the two children the left one is taken.
void sink(FrequencyHeap& heap, unsigned i) {
    const uint16_t k = heap.entry[i];
    while (2 * i <= heap.size) {
        unsigned j = 2 * i;
        if (j < heap.size && heap.freq[heap.entry[j]] > heap.freq[heap.entry[j + 1]]) ++j;
        if (heap.freq[k] <= heap.freq[heap.entry[j]]) break;
        heap.entry[i] = heap.entry[j];
        i = j;
    }
    heap.entry[i] = k;
}

// Gives the number of symbol leaves at each depth (depths beyond 16 counted as 16).
std::array<uint16_t, kLongestCode + 1> count_leaf_depths(const BlockCoderState& coder, unsigned n,
                                                         unsigned root) {
    std::array<uint16_t, kLongestCode + 1> depth_count{};
    // A tree over at most 510 leaves has at most 1019 nodes; walking left before right.
    std::array<uint16_t, 2 * size_t{kSymbolCount}> node_stack{};
    std::array<uint16_t, 2 * size_t{kSymbolCount}> depth_stack{};
    unsigned top = 0;
    node_stack[top] = static_cast<uint16_t>(root);
    depth_stack[top++] = 0;
    while (top > 0) {
        --top;
        const unsigned node = node_stack[top];
        const unsigned depth = depth_stack[top];
        if (node < n) {
            ++depth_count[std::min(depth, kLongestCode)];
            continue;
        }
        node_stack[top] = coder.tree_right[node];
        depth_stack[top++] = static_cast<uint16_t>(depth + 1);
        node_stack[top] = coder.tree_left[node];
        depth_stack[top++] = static_cast<uint16_t>(depth + 1);
    }
    return depth_count;
}

// Makes the code fit 16 bits: every step takes one leaf off depth 16 and splits the deepest
// shorter leaf into two one level down, until the code space is exactly full again.
void limit_code_lengths(CodecState& codec, std::array<uint16_t, kLongestCode + 1>& depth_count) {
    uint16_t overfill = 0;
    for (unsigned d = 1; d <= kLongestCode; ++d) {
        overfill = static_cast<uint16_t>(overfill + (depth_count[d] << (kLongestCode - d)));
    }
    while (overfill != 0) {
        codec.output.to_stderr("17");
        --depth_count[kLongestCode];
        for (unsigned d = kLongestCode - 1; d >= 1; --d) {
            if (depth_count[d] != 0) {
                --depth_count[d];
                depth_count[d + 1] = static_cast<uint16_t>(depth_count[d + 1] + 2);
                break;
            }
        }
        --overfill;
    }
}

}  // namespace

unsigned build_huffman_code(CodecState& codec, BlockCoderState& coder, unsigned n, uint16_t* freq,
                            uint8_t* lengths, uint16_t* codes) {
    FrequencyHeap heap;
    heap.freq = freq;
    std::fill(lengths, lengths + n, uint8_t{0});
    for (unsigned i = 0; i < n; ++i) {
        if (freq[i] != 0) heap.entry[++heap.size] = static_cast<uint16_t>(i);
    }
    if (heap.size < 2) {
        codes[heap.entry[1]] = 0;
        return heap.entry[1];
    }
    for (unsigned i = heap.size / 2; i >= 1; --i) sink(heap, i);

    // Symbols in the order the heap gives them up, least frequent first.
    std::array<uint16_t, kSymbolCount> leaf_order{};
    unsigned leaves = 0;
    unsigned next_node = n;
    unsigned root = 0;
    while (heap.size > 1) {
        const unsigned a = heap.entry[1];
        if (a < n) leaf_order[leaves++] = static_cast<uint16_t>(a);
        heap.entry[1] = heap.entry[heap.size--];
        sink(heap, 1);
        const unsigned b = heap.entry[1];
        if (b < n) leaf_order[leaves++] = static_cast<uint16_t>(b);
        root = next_node++;
        freq[root] = static_cast<uint16_t>(freq[a] + freq[b]);
        coder.tree_left[root] = static_cast<uint16_t>(a);
        coder.tree_right[root] = static_cast<uint16_t>(b);
        heap.entry[1] = static_cast<uint16_t>(root);
        sink(heap, 1);
    }

    auto depth_count = count_leaf_depths(coder, n, root);
    limit_code_lengths(codec, depth_count);

    // The longest lengths go to the least frequent symbols.
    unsigned taken = 0;
    for (unsigned length = kLongestCode; length >= 1; --length) {
        for (unsigned c = depth_count[length]; c > 0 && taken < leaves; --c) {
            lengths[leaf_order[taken++]] = static_cast<uint8_t>(length);
        }
    }

    // Canonical codes: shorter codes first, and within a length in increasing symbol order.
    std::array<uint16_t, kLongestCode + 2> start{};
    for (unsigned length = 1; length <= kLongestCode; ++length) {
        start[length + 1] = static_cast<uint16_t>((start[length] + depth_count[length]) << 1);
    }
    for (unsigned i = 0; i < n; ++i) {
        if (lengths[i] != 0) codes[i] = start[lengths[i]]++;
    }
    return root;
}

}  // namespace kesto
