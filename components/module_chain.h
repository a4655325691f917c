// The chain of modules in the compressed area: reading header windows, the end mark, and taking
// one member out of the chain.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/image_journal.h"

namespace kesto {

// Reads the 64-byte header window at position into window; bytes past the end of the file read as
// erased flash (0xFF).
void read_header_window_into(std::FILE* stream, int64_t position, uint8_t* window);

// Reads the 64-byte header window at position into the start of the work buffer; bytes past the
// end of the file read as erased flash (0xFF).
void read_header_window(std::FILE* stream, int64_t position, std::vector<uint8_t>& work_buffer);

// Whether the window's packed-size bytes read FF FF FF FF: the start of the erased space.
bool is_end_mark(const uint8_t* window);

// Takes the member of that extent at position out of the chain that ends before end: moves the
// members behind it down, whole and in their order, and erases the freed bytes up to end with 0xFF.
// A header that is no member, or a member that would reach past end, stops the move there.
void remove_module(std::FILE* stream, ImageJournal& journal, int64_t position, uint32_t extent, int64_t end,
                   std::vector<uint8_t>& work_buffer);

}  // namespace kesto
