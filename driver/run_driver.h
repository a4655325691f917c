// The spine of every run: the command line settled, the image opened, its turns run and the run
// ended.
#pragma once

#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "driver/operations.h"
#include "platform/console.h"

namespace kesto {

inline constexpr char kBanner[] = "KESTO V6.06\n";

// Runs the tool on the arguments (argument 0 the program path) and the environment entries in
// their stored order; gives the exit code.
int run_tool(const std::vector<std::string>& args, const std::vector<std::string>& environment,
             Console& console, Codec& codec, const Operations& operations);

}  // namespace kesto
