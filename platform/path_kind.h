// Telling a folder from a file by its name, for messages that say which one the user named.
#pragma once

#include <string>

namespace kesto {

// Whether path names a folder (or a link to one).
bool is_folder(const std::string& path);

}  // namespace kesto
