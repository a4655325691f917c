#include "platform/arguments.h"

// The shell's header needs the system's types first.
#include "platform/windows/win32_text.h"

#include <shellapi.h>

namespace kesto {

std::vector<std::string> process_arguments(int argc, char** argv) {
    // The C runtime's words went through the console's code page, which loses what it cannot
    // show: the words are read again from the command line as the system keeps it.
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!words) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(words[i]));
    ::LocalFree(words);
    return arguments;
}

std::vector<std::string> process_environment() {
    std::vector<std::string> environment;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (!block) return environment;
    for (const wchar_t* entry = block; *entry; entry += std::wstring_view(entry).size() + 1) {
        // Entries such as "=C:=C:\work" keep the current folders of the drives, not variables.
        if (entry[0] != L'=') environment.push_back(to_utf8(entry));
    }
    ::FreeEnvironmentStringsW(block);
    return environment;
}

}  // namespace kesto
