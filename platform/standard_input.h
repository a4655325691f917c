// Answers from standard input, read after the console has shown the prompt.
#pragma once

#include <string>

#include "platform/console.h"

namespace kesto {

// Gives the next character of standard input, or EOF; the rest of its line stays unread.
int read_answer_char(Console& console);

// Gives the characters up to the line end ('\n', or "\r\n", not kept) or the end of the input.
std::string read_answer_line(Console& console);

}  // namespace kesto
