/*
 * Backs a Console with two memory streams, so that a test can read what was printed. The buffers
 * and sizes are current only after a flush, which each getter does before it copies the text.
 */
#include "tests/support/captured_console.h"

#include <cstdlib>

namespace kesto::test {

CapturedConsole::CapturedConsole(bool colour, bool input_terminal) {
    console_.out = open_memstream(&out_buffer_, &out_size_);
    console_.err = open_memstream(&err_buffer_, &err_size_);
    console_.colour = colour;
    console_.input_terminal = input_terminal;
}

CapturedConsole::~CapturedConsole() {
    // Closing may still write to the buffers, so they are freed afterwards.
    std::fclose(console_.out);
    std::fclose(console_.err);
    std::free(out_buffer_);
    std::free(err_buffer_);
}

std::string CapturedConsole::out() {
    console_flush(console_);
    return raw_out();
}

std::string CapturedConsole::raw_out() {
    std::fflush(console_.out);
    return std::string(out_buffer_, out_size_);
}

std::string CapturedConsole::err() {
    std::fflush(console_.err);
    return std::string(err_buffer_, err_size_);
}

}  // namespace kesto::test
