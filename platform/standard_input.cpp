#include "platform/standard_input.h"

namespace kesto {

int read_answer_char(Console& console) {
    console_flush(console);
    const int c = std::fgetc(console.in);
    console_answer_read(console);
    return c;
}

std::string read_answer_line(Console& console) {
    console_flush(console);
    std::string line;
    for (int c = std::fgetc(console.in); c != EOF && c != '\n'; c = std::fgetc(console.in)) line += static_cast<char>(c);
    // An answer typed or piped with a CRLF line end means the same as with LF alone.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    console_answer_read(console);
    return line;
}

}  // namespace kesto
