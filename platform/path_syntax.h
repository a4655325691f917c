// How the system writes a path: which characters separate its components, and how long its root
// is (the part that stays a folder when every component is taken away).
#pragma once

#include <cstddef>
#include <string_view>

namespace kesto {

// Whether the character separates two components of a path.
bool is_path_separator(char c);

// Gives the length of the path's root: "/" here; on systems with drives "C:", "C:\", "\" or a
// "\\server\share\" prefix. 0 for a relative path.
size_t path_root_length(std::string_view path);

}  // namespace kesto
