/*
 * Reads processor micro code from a binary file or from its text form. Text is first turned into
 * the bytes a binary file would hold, along with the source line of each word, so that both forms
 * pass through the same loop, which cuts the bytes into units and checks each one. The first fault
 * ends the reading, and a filled problem string marks the refusal. Binary input has no line list,
 * so its units and messages carry only offsets.
 */
#include "formats/microcode_file.h"

#include <algorithm>
#include <cstdio>

#include "codec/little_endian.h"

namespace kesto {

namespace {

std::string offset_text(size_t offset) {
    // Holds the 16 digits of a 64-bit offset, the h and the terminator; shorter offsets are
    // padded, 0x800 to 00000800h.
    char text[24];
    std::snprintf(text, sizeof text, "%08zXh", offset);
    return text;
}

bool is_text_byte(uint8_t byte) { return (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\n' || byte == '\r'; }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Gives the token as it may be shown in a message: at most 20 characters, all printable.
std::string shown_token(std::string_view token) {
    std::string shown(token.substr(0, 20));
    if (token.size() > 20) shown += "...";
    return shown;
}

}  // namespace

std::optional<uint32_t> read_hex_word(std::string_view text) {
    // A bare "0x" keeps its prefix and is then refused because x is no digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    // Eight digits fill 32 bits, so the shifts below lose nothing; leading zeros count towards the
    // eight.
    if (text.empty() || text.size() > 8 || !std::all_of(text.begin(), text.end(), is_hex_digit)) return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        // OR with 0x20 makes a letter lower case, so F gives 15 and "1F" becomes 1 x 16 + 15 = 31.
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

bool is_microcode_text(const std::vector<uint8_t>& file) {
    if (file.size() >= 4 && load_le32(file.data()) == 1) return false;
    // One byte outside ASCII, even in a comment, makes the file binary. An empty file counts as
    // text and is refused later for holding no unit.
    return std::all_of(file.begin(), file.end(), is_text_byte);
}

MicrocodeWords read_microcode_words(const std::vector<uint8_t>& text) {
    MicrocodeWords words;
    const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
    size_t line = 1;
    size_t at = 0;
    const auto fail = [&words](size_t where, const std::string& why) {
        words.problem = "line " + std::to_string(where) + " " + why;
        return words;
    };
    while (at < all.size()) {
        const char c = all[at];
        if (c == '\n') {
            ++line;
            ++at;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
            ++at;
        } else if (all.compare(at, 2, "/*") == 0) {
            const size_t end = all.find("*/", at + 2);
            if (end == std::string_view::npos) return fail(line, "opens a comment that is never closed");
            // The jump passes over the comment's line feeds, so they are counted here to keep
            // later line numbers right.
            line += static_cast<size_t>(std::count(all.begin() + static_cast<std::ptrdiff_t>(at),
                                                   all.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
            at = end + 2;
        } else if (all.compare(at, 2, "//") == 0 || c == ';' || c == '#') {
            // Stops on the line feed, not behind it, so that the main loop counts the line.
            at = std::min(all.find('\n', at), all.size());
        } else {
            size_t end = at;
            // The branches above have ruled out every character that ends a token, so it has at
            // least one character and the outer loop moves on.
            while (end < all.size() && std::string_view(" \t\r\n,").find(all[end]) == std::string_view::npos && all.compare(end, 2, "/*") != 0 &&
                   all.compare(end, 2, "//") != 0 && all[end] != ';') {
                ++end;
            }
            const std::string_view token = all.substr(at, end - at);
            const auto word = read_hex_word(token);
            if (!word) return fail(line, "holds \"" + shown_token(token) + "\", which is no 32-bit hexadecimal word");
            // 0x00000011 is appended as 11 00 00 00.
            words.bytes.resize(words.bytes.size() + 4);
            store_le32(words.bytes.data() + words.bytes.size() - 4, *word);
            words.lines.push_back(line);
            at = end;
        }
    }
    return words;
}

MicrocodeFileUnits read_microcode_units(const std::vector<uint8_t>& bytes, const std::vector<size_t>& lines) {
    MicrocodeFileUnits read;
    if (bytes.empty()) {
        read.problem = "holds no micro code unit";
        return read;
    }
    for (size_t at = 0; at < bytes.size(); at += kMicrocodeUnit) {
        const size_t available = bytes.size() - at;
        // Each word gave four bytes and one line entry, so offset 0x800 looks up word 512.
        const std::optional<size_t> line = lines.empty() ? std::nullopt : std::optional<size_t>(lines[at / 4]);
        const MicrocodeFault fault = check_microcode_unit(bytes.data() + at, available);
        if (fault != MicrocodeFault::none) {
            // Units that passed earlier are dropped too, so a caller never gets part of a file.
            read.units.clear();
            read.problem = "the unit at offset " + offset_text(at) +
                           (line ? " (line " + std::to_string(*line) + ")" : std::string()) + " " +
                           microcode_fault_text(fault, bytes.data() + at, available);
            return read;
        }
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        // Copies a whole unit, which relies on the check above having refused a shorter last
        // piece.
        read.units.push_back({std::vector<uint8_t>(first, first + kMicrocodeUnit), read_microcode_header(bytes.data() + at),
                              at, line});
    }
    return read;
}

MicrocodeFileUnits read_microcode_file(const std::vector<uint8_t>& file) {
    if (!is_microcode_text(file)) return read_microcode_units(file, {});
    const MicrocodeWords words = read_microcode_words(file);
    if (!words.problem.empty()) return {{}, words.problem};
    return read_microcode_units(words.bytes, words.lines);
}

}  // namespace kesto
