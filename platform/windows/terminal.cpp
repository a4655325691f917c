#include "platform/terminal.h"

#include <fcntl.h>
#include <io.h>

#include "platform/windows/win32_text.h"

namespace kesto {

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
    ::SetConsoleOutputCP(CP_UTF8);
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace kesto
