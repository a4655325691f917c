// What a command line asks for, settled before the image is opened: the image's name, where the
// first turn's option stands, and the flags of the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/command_words.h"

namespace kesto {

struct CommandLine {
    std::string image_name;
    size_t first_option = 1;
    RunFlags flags;
};

enum class Settled { go, usage, no_image_name };

// Settles the image name, the first option and the flags; says when the command line cannot be
// taken. Nothing is printed here: the banner comes first, unless /quiet drops it.
Settled settle_command_line(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                            CommandLine& line);

// Gives the word that a command line shown the usage screen has where an option was looked for, when
// it reads like an option the tool does not know; empty when there is none.
std::string unknown_option_word(const std::vector<std::string>& args, const CommandLine& line);

// Gives the image name from the first "_last=" entry of the environment, with ".bin" appended.
std::optional<std::string> image_name_from_environment(const std::vector<std::string>& environment);

}  // namespace kesto
