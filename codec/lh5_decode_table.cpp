#include "codec/lh5_decode_table.h"

#include <algorithm>
#include <array>

namespace kesto {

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
            std::fill(entries + start[l], entries + next, static_cast<uint16_t>(s));
        } else {
            uint32_t k = start[l];
            uint16_t* slot = &entries[k >> shift];
            for (unsigned depth = tb; depth < l; ++depth) {
                if (*slot == 0) {
                    // A complete code needs fewer inner nodes than it has symbols.
                    if (next_node >= kTreeNodeCount) fatal_error("Bad table");
                    d.tree_left[next_node] = 0;
                    d.tree_right[next_node] = 0;
                    *slot = static_cast<uint16_t>(next_node++);
                }
                slot = (k & branch_mask) ? &d.tree_right[*slot] : &d.tree_left[*slot];
                k <<= 1;
            }
            *slot = static_cast<uint16_t>(s);
        }
        start[l] = next;
    }
}

unsigned follow_code_tree(const DecoderState& d, const CodeTable& table, unsigned entry, unsigned window) {
    unsigned mask = 1u << (15 - table.index_bits);
    do {
        // A complete code never runs out of bits or reaches an empty entry.
        if (mask == 0 || entry >= kTreeNodeCount) fatal_error("Bad table");
        entry = (window & mask) ? d.tree_right[entry] : d.tree_left[entry];
        mask >>= 1;
    } while (entry >= table.alphabet_size);
    return entry;
}

}  // namespace kesto
