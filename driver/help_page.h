// The help page (--help, -h) and the version text (--version, -V): what a user or a script can ask
// of the tool without an image.
#pragma once

#include <string>

namespace kesto {

// The tool's version, as the banner shows it after "KESTO V".
inline constexpr char kVersion[] = "6.06";

// Gives the help page: the forms of the command line, every option with a one-line meaning, the
// flags, the verbs and the exit codes.
std::string help_page();

// Gives the version of the tool and of the image format it writes.
std::string version_text();

}  // namespace kesto
