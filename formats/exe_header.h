// DOS programs: a file that begins with "MZ" carries an EXE header whose length, in 16-byte
// paragraphs, is the word at offset 8; what follows it is the program's image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kesto {

// Whether the first bytes of a file read "MZ".
bool is_dos_program(const std::vector<uint8_t>& head);
// Whether the first bytes of a file read "BM".
bool is_bitmap(const std::vector<uint8_t>& head);

// Gives up to n bytes read from the start of the file (fewer at its end).
std::vector<uint8_t> read_head(std::FILE* file, size_t n);

// Copies the image behind the EXE header of exe (everything from the header's length to the end
// of the file) into target, through one 32 KB buffer; gives whether every byte was written.
bool strip_exe_header(std::FILE* exe, std::FILE* target);

// Creates target_path (truncated) holding the stripped image of the DOS program at exe_path;
// gives whether it was made whole.
bool write_stripped_copy(const std::string& exe_path, const std::string& target_path);

}  // namespace kesto
