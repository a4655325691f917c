// Lookup tables for the canonical Huffman codes of an lh5 block.
#pragma once

#include <cstdint>

#include "codec/lh5_decoder.h"

namespace kesto {

// A table entry that no code filled (every length of the set was 0): looking it up is "Bad table".
inline constexpr uint16_t kNoCode = 0xFFFF;

// Where one alphabet's codes are looked up.
struct CodeTable {
    unsigned alphabet_size;
    unsigned index_bits;  // 12 for the symbols, 8 for the small alphabets
    uint8_t* lengths;
    uint16_t* entries;    // 2^index_bits entries
};

// Fills the table for the code lengths; codes longer than the index hang off tree_left/tree_right.
// Lengths must be 0 to 16. A set that is not a complete prefix code ends with "Bad table"
// before any entry is written; a set of zero lengths only fills the table with kNoCode.
void build_code_table(DecoderState& d, const CodeTable& table);

// Gives the symbol of a code longer than the table index, following the tree links from the
// table entry with the bits of the window below the index.
unsigned follow_code_tree(const DecoderState& d, const CodeTable& table, unsigned entry, unsigned window);

// Gives the symbol whose code starts the window, without dropping its bits.
inline unsigned find_code(const DecoderState& d, const CodeTable& table, unsigned window) {
    const unsigned entry = table.entries[window >> (16 - table.index_bits)];
    if (entry < table.alphabet_size) [[likely]] return entry;
    return follow_code_tree(d, table, entry, window);
}

}  // namespace kesto
