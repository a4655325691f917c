// Lookup tables for the canonical Huffman codes of an lh5 block.
#pragma once

#include <cstdint>

#include "codec/lh5_decoder.h"

namespace kesto {

// A table entry holds a symbol and the length of its code in one word, so that one load gives
// both: the symbol above kEntryLengthBits bits of length. An entry whose code is longer than the
// table index holds instead the tree node its code goes on at (a number from the alphabet's size
// on) and a length of 0.
inline constexpr unsigned kEntryLengthBits = 6;
inline constexpr unsigned kEntryLengthMask = (1u << kEntryLengthBits) - 1;

inline constexpr uint16_t make_entry(unsigned symbol, unsigned length) {
    return static_cast<uint16_t>(symbol << kEntryLengthBits | length);
}
inline constexpr unsigned entry_symbol(unsigned entry) { return entry >> kEntryLengthBits; }
inline constexpr unsigned entry_length(unsigned entry) { return entry & kEntryLengthMask; }

// The first entry whose symbol is not below s: comparing a whole entry with it compares its symbol.
inline constexpr unsigned first_entry_of(unsigned s) { return s << kEntryLengthBits; }

// A table entry that no code filled (every length of the set was 0): its symbol is no symbol and
// no tree node, so looking it up is "Bad table".
inline constexpr uint16_t kNoCode = 0xFFFF;
static_assert(entry_symbol(kNoCode) >= kTreeNodeCount);
static_assert(first_entry_of(kTreeNodeCount) <= 0xFFFF, "a tree node fits an entry");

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

// Gives the entry of a code longer than the table index, following the tree links from the
// table entry's node with the bits of the window below the index.
unsigned follow_code_tree(const DecoderState& d, const CodeTable& table, unsigned entry, unsigned window);

// Gives the entry (symbol and code length) of the code that starts the window, without
// dropping its bits.
inline unsigned find_code(const DecoderState& d, const CodeTable& table, unsigned window) {
    const unsigned entry = table.entries[window >> (16 - table.index_bits)];
    if (entry < first_entry_of(table.alphabet_size)) [[likely]] return entry;
    return follow_code_tree(d, table, entry, window);
}

}  // namespace kesto
