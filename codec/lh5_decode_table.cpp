#include "codec/lh5_decode_table.h"

#include <algorithm>
#include <array>

namespace kesto {

namespace {

// Gives a fresh inner node of the code tree, its links empty.
unsigned new_tree_node(DecoderState& d, unsigned& next_node) {
    // A complete code needs fewer inner nodes than it has symbols.
    if (next_node >= kTreeNodeCount) fatal_error("Bad table");
    d.tree_left[next_node] = 0;
    d.tree_right[next_node] = 0;
    return next_node++;
}

}  // namespace

// One of the decoder's algorithmic cores, kept whole so that it reads as the one table construction.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void build_code_table(DecoderState& d, const CodeTable& table) {
    const unsigned n = table.alphabet_size;
    const unsigned tb = table.index_bits;
    const unsigned table_size = 1u << tb;
    uint16_t* entries = table.entries;

    std::array<uint32_t, kLongestCode + 2> count{};
    for (unsigned s = 0; s < n; ++s) {
        if (table.lengths[s] > kLongestCode) fatal_error("Bad table");
        ++count[table.lengths[s]];
    }

    // Canonical codes: shorter codes first, within one length in symbol order. Summed in
    // 32 bits, a set that overfills the code space by a whole multiple of 2^16 is caught too:
    // it would otherwise pass and hand out entries past the table's end.
    std::array<uint32_t, kLongestCode + 2> start{};
    for (unsigned l = 1; l <= kLongestCode; ++l) start[l + 1] = start[l] + (count[l] << (kLongestCode - l));
    const uint32_t code_space = start[kLongestCode + 1];
    if (code_space == 0) {
        std::fill(entries, entries + table_size, kNoCode);
        return;
    }
    if (code_space != (uint32_t{1} << kLongestCode)) fatal_error("Bad table");

    const unsigned shift = kLongestCode - tb;
    std::array<uint32_t, kLongestCode + 1> weight{};
    for (unsigned l = 1; l <= tb; ++l) {
        start[l] >>= shift;
        weight[l] = 1u << (tb - l);
    }
    for (unsigned l = tb + 1; l <= kLongestCode; ++l) weight[l] = 1u << (kLongestCode - l);

    // The entries behind the short codes are the roots of the long codes' trees.
    std::fill(entries + (start[tb + 1] >> shift), entries + table_size, uint16_t{0});

    unsigned next_node = n;
    const uint32_t branch_mask = 1u << (15 - tb);
    for (unsigned s = 0; s < n; ++s) {
        const unsigned l = table.lengths[s];
        if (l == 0) continue;
        const uint32_t next = start[l] + weight[l];
        if (l <= tb) {
            std::fill(entries + start[l], entries + next, make_entry(s, l));
        } else {
            // The code's first tb bits pick the root entry; each further bit but the last one
            // steps down a node, and the last one picks the link that holds the symbol.
            uint32_t k = start[l];
            uint16_t& root = entries[k >> shift];
            if (root == 0) root = make_entry(new_tree_node(d, next_node), 0);
            unsigned node = entry_symbol(root);
            for (unsigned depth = tb + 1; depth < l; ++depth, k <<= 1) {
                uint16_t& link = (k & branch_mask) ? d.tree_right[node] : d.tree_left[node];
                if (link == 0) link = static_cast<uint16_t>(new_tree_node(d, next_node));
                node = link;
            }
            ((k & branch_mask) ? d.tree_right[node] : d.tree_left[node]) = static_cast<uint16_t>(s);
        }
        start[l] = next;
    }
}

unsigned follow_code_tree(const DecoderState& d, const CodeTable& table, unsigned entry, unsigned window) {
    unsigned node = entry_symbol(entry);
    unsigned mask = 1u << (15 - table.index_bits);
    do {
        // A complete code never runs out of bits or reaches an empty entry.
        if (mask == 0 || node >= kTreeNodeCount) fatal_error("Bad table");
        node = (window & mask) ? d.tree_right[node] : d.tree_left[node];
        mask >>= 1;
    } while (node >= table.alphabet_size);
    return make_entry(node, table.lengths[node]);
}

}  // namespace kesto
