// A console whose standard output and standard error are captured in memory.
#pragma once

#include <cstdio>
#include <string>

#include "platform/console.h"

namespace kesto::test {

class CapturedConsole {
public:
    explicit CapturedConsole(bool colour = false, bool input_terminal = false);
    ~CapturedConsole();
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;

    Console& console() { return console_; }
    // Gives standard output so far, after flushing the pending row.
    std::string out();
    // Gives standard output so far without flushing the console model.
    std::string raw_out();
    std::string err();

private:
    Console console_;
    char* out_buffer_ = nullptr;
    size_t out_size_ = 0;
    char* err_buffer_ = nullptr;
    size_t err_size_ = 0;
};

}  // namespace kesto::test
