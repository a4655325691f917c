// Standard output as an 80-column PC text console: one virtual row of cells and a
// cursor, an automatic wrap after column 80 on a terminal (in pipes and files a row grows
// as long as its text), column moves, the bare line feed, and the bright attribute
// rendered as escape sequences only on a colour terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The formats are C99's on every system (MinGW's printf family stands in for the Windows runtime's).
#ifdef __MINGW32__
#define KESTO_PRINTF gnu_printf
#else
#define KESTO_PRINTF printf
#endif

namespace kesto {

inline constexpr int kConsoleColumns = 80;
inline constexpr uint8_t kAttributeNormal = 7;
inline constexpr uint8_t kAttributeBright = 15;

struct ConsoleCell {
    char byte = ' ';
    uint8_t attribute = kAttributeNormal;
};

struct Console {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::FILE* in = stdin;        // where the answers to prompts come from
    bool colour = false;          // escape sequences for the bright attribute
    bool input_terminal = false;  // an answer read from a terminal moved the real cursor
    bool output_terminal = false; // rows wrap after column 80 and names are made harmless
    std::vector<ConsoleCell> row; // the cells written so far, from column 1
    int cursor = 1;               // column 1 to 80; further on only in a row that does not wrap
    int written = 0;              // rightmost column written in this row
    int emitted = 0;              // columns of this row already sent out by a flush
    uint8_t attribute = kAttributeNormal;
};

// Gives a console on the process's standard output, with colour only on a terminal without NO_COLOR.
Console make_process_console();

// Writes text at the cursor; '\n' ends the row.
void console_write(Console& console, std::string_view text);

// Writes text meant to fill the row up to column 80, which the console's wrap ends: in pipes and
// files, where rows do not wrap, the row ends behind it as well.
void console_write_filling_row(Console& console, std::string_view text);

// Whether a terminal acts on the byte instead of showing it: below 0x20, or 0x7F.
bool is_control_byte(char byte);

// Gives text taken from an image (a stored name) as it may be shown: on a terminal every byte
// below 0x20 and 0x7F becomes '?', one cell each, so that an image cannot move the cursor, erase
// lines or retitle the terminal; in pipes and files the bytes stay as they are.
std::string console_name_text(const Console& console, std::string_view text);

// Writes printf-formatted text at the cursor.
void console_printf(Console& console, const char* format, ...) __attribute__((format(KESTO_PRINTF, 2, 3)));

// Ends the row; the next row starts empty with the cursor in the same column.
void console_bare_line_feed(Console& console);

// Moves the cursor to a column of the current row; columns beyond 80 are out of reach.
void console_move_to_column(Console& console, int column);

// Sets the attribute (7 or 15) of the cells written afterwards.
void console_set_attribute(Console& console, uint8_t attribute);

// Writes a warning: the text in the bright attribute, back to normal, then a bare line feed.
void console_warning(Console& console, std::string_view text);

// Sends out the pending cells of the row without ending it.
void console_flush(Console& console);

// Ends the run's output: on a terminal a row that holds text is ended, so that the shell's prompt
// starts a row of its own; in pipes and files the bytes stay as written. Then flushes.
void console_end_run(Console& console);

// Makes standard error the console's output, for a run whose standard output carries data.
void console_use_error_stream(Console& console);

// Writes text to standard error after flushing the row, so both streams keep their order.
void console_write_error(Console& console, std::string_view text);

// Tells the console that an answer was read from standard input.
void console_answer_read(Console& console);

}  // namespace kesto
