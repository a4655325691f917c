// Files of processor micro code updates as their maker publishes them: binary units one after the
// other, or the text form whose lines hold 32-bit words in hexadecimal (0x00000001, 0x00000011,
// ...) separated by commas, with comments between /* and */ or from //, ; or # to the end of the
// line. Every unit is checked before any is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/microcode_unit.h"

namespace kesto {

// One unit read from a file, with where it stood.
struct MicrocodeUnit {
    std::vector<uint8_t> bytes;  // kMicrocodeUnit bytes
    MicrocodeHeader header;
    size_t offset = 0;                // in the file, or in the words of a text file (4 bytes a word)
    std::optional<size_t> line;       // the line of a text file where the unit starts
};

// The units of a file, or why it was refused (a sentence that starts with the unit or the line:
// "the unit at offset 00000800h does not add up to 0 (bad checksum)").
struct MicrocodeFileUnits {
    std::vector<MicrocodeUnit> units;
    std::string problem;  // empty when every unit passed
};

// Gives the word that the text spells: an optional 0x and one to eight hexadecimal digits.
std::optional<uint32_t> read_hex_word(std::string_view text);

// Whether the bytes are the text form: they do not start with a header version of 1 and hold only
// printable ASCII, tabs and line ends.
bool is_microcode_text(const std::vector<uint8_t>& file);

// Reads and checks every unit of the file's bytes, binary or text.
MicrocodeFileUnits read_microcode_file(const std::vector<uint8_t>& file);

// Gives the words of a text file as bytes, each word little-endian, and the line of each word; or
// why the text is refused.
struct MicrocodeWords {
    std::vector<uint8_t> bytes;
    std::vector<size_t> lines;  // one per word
    std::string problem;
};
MicrocodeWords read_microcode_words(const std::vector<uint8_t>& text);

// Reads and checks the units that stand one after the other in bytes; lines, when not empty, give
// the line of every word.
MicrocodeFileUnits read_microcode_units(const std::vector<uint8_t>& bytes, const std::vector<size_t>& lines);

}  // namespace kesto
