#include "platform/terminal.h"

#include <fcntl.h>
#include <io.h>

#include <cstdlib>

#include "platform/windows/win32_text.h"

namespace kesto {

namespace {

// The console's code page before the run, given back when the run ends: the console outlives it.
UINT code_page_before = 0;

void give_code_page_back() { ::SetConsoleOutputCP(code_page_before); }

}  // namespace

bool is_terminal(std::FILE* stream) {
    // A console answers for its mode; the NUL device, which the C runtime takes for a terminal
    // too, does not.
    DWORD mode = 0;
    return ::GetConsoleMode(handle_of(::_fileno(stream)), &mode) != 0;
}

bool prepare_standard_streams() {
    // Bytes pass as they are: no line feed becomes CR LF on the way out, no CR is dropped on the way in.
    for (std::FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
    const HANDLE out = handle_of(::_fileno(stdout));
    DWORD mode = 0;
    if (!::GetConsoleMode(out, &mode)) return false;
    // The console shows the run's UTF-8 names as the characters they are.
    code_page_before = ::GetConsoleOutputCP();
    if (code_page_before != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) std::atexit(give_code_page_back);
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace kesto
