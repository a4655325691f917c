/*
 * Gathers text into one row of cells and sends it to the output stream when the row ends or is
 * flushed. Text passes through put_byte, which stores cells at the cursor; emit_pending then turns
 * the cells between emitted and written into bytes and escape sequences. Moving the cursor back
 * can therefore replace cells that are still pending, but not those already sent. The state
 * between calls lives in the Console passed in.
 */
#include "platform/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "platform/terminal.h"

namespace kesto {

namespace {

constexpr std::string_view kBrightOn = "\x1b[1;97m";
constexpr std::string_view kBrightOff = "\x1b[0m";

// Sends out columns emitted+1 to written; cells never written come out as blanks.
void emit_pending(Console& c) {
    std::string text;
    bool bright = false;
    // Columns count from 1, the row's cells from 0: with emitted 3 and written 5, row[3] and
    // row[4] go out.
    for (int column = c.emitted + 1; column <= c.written; ++column) {
        const ConsoleCell& cell = c.row[column - 1];
        const bool want = c.colour && cell.attribute == kAttributeBright;
        if (want != bright) {
            text += want ? kBrightOn : kBrightOff;
            bright = want;
        }
        text += cell.byte;
    }
    // Each piece sent closes its own bright run, so the attribute can't spill into whatever
    // reaches the terminal next.
    if (bright) text += kBrightOff;
    if (c.written > c.emitted) c.emitted = c.written;
    std::fwrite(text.data(), 1, text.size(), c.out);
}

// Emits the row and its line end, and starts an empty row.
void end_row(Console& c, int next_cursor) {
    emit_pending(c);
    std::fputc('\n', c.out);
    c.row.clear();
    c.written = 0;
    c.emitted = 0;
    c.cursor = next_cursor;
}

void put_byte(Console& c, char byte) {
    if (byte == '\n') {
        end_row(c, 1);
        return;
    }
    // Cells already sent out by a flush cannot change any more.
    if (c.cursor > c.emitted) {
        // The cursor may have jumped right: with 3 cells and the cursor at 10, cells 4 to 9 become
        // blanks.
        if (c.row.size() < static_cast<size_t>(c.cursor)) c.row.resize(static_cast<size_t>(c.cursor));
        c.row[c.cursor - 1] = ConsoleCell{byte, c.attribute};
        if (c.cursor > c.written) c.written = c.cursor;
    }
    // The wrap comes as column 80 is passed, so a '\n' right behind 80 characters ends a second,
    // empty row.
    if (c.cursor == kConsoleColumns && c.output_terminal) {
        end_row(c, 1);
    } else {
        ++c.cursor;
    }
}

}  // namespace

Console make_process_console() {
    Console c;
    const bool sequences = prepare_standard_streams();
    c.output_terminal = is_terminal(stdout);
    // An empty NO_COLOR turns colour off too, as getenv gives null only when the variable is
    // unset.
    c.colour = c.output_terminal && sequences && std::getenv("NO_COLOR") == nullptr;
    c.input_terminal = is_terminal(stdin);
    return c;
}

void console_write(Console& console, std::string_view text) {
    for (char byte : text) put_byte(console, byte);
}

void console_write_filling_row(Console& console, std::string_view text) {
    console_write(console, text);
    if (console.cursor > kConsoleColumns) end_row(console, 1);
}

bool is_control_byte(char byte) {
    // Where char is signed, bytes from 0x80 up would be negative and pass as below 0x20 without
    // this cast.
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x20 || value == 0x7F;
}

std::string console_name_text(const Console& console, std::string_view text) {
    std::string shown(text);
    if (!console.output_terminal) return shown;
    std::replace_if(shown.begin(), shown.end(), is_control_byte, '?');
    return shown;
}

void console_printf(Console& console, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This call only measures and uses up the copy, which leaves args fresh for the second call.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        console_write(console, std::string_view(text.data(), static_cast<size_t>(length)));
    }
    va_end(args);
}

void console_bare_line_feed(Console& console) { end_row(console, console.cursor); }

void console_move_to_column(Console& console, int column) {
    if (column >= 1 && column <= kConsoleColumns) console.cursor = column;
}

void console_set_attribute(Console& console, uint8_t attribute) { console.attribute = attribute; }

void console_warning(Console& console, std::string_view text) {
    console_set_attribute(console, kAttributeBright);
    console_write(console, text);
    console_set_attribute(console, kAttributeNormal);
    console_bare_line_feed(console);
}

void console_flush(Console& console) {
    emit_pending(console);
    std::fflush(console.out);
}

void console_end_run(Console& console) {
    if (console.output_terminal && console.written > 0) end_row(console, 1);
    console_flush(console);
}

void console_use_error_stream(Console& console) {
    // Pending cells must leave before the switch, or they would come out on the error stream.
    console_flush(console);
    console.out = console.err;
    console.output_terminal = is_terminal(console.err);
    console.colour = false;
}

void console_write_error(Console& console, std::string_view text) {
    console_flush(console);
    std::fwrite(text.data(), 1, text.size(), console.err);
    std::fflush(console.err);
}

void console_answer_read(Console& console) {
    if (!console.input_terminal) return;
    // The user's Enter moved the real cursor to a new row.
    console.row.clear();
    // These go back together with the cursor: an emitted left at 10 would make put_byte drop
    // columns 1 to 10.
    console.written = 0;
    console.emitted = 0;
    console.cursor = 1;
}

}  // namespace kesto
