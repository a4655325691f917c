// A file written whole under a name of the user's choice: the bytes go to a fresh file in the
// target's folder, which takes the name in one rename once every byte is on disk. Whatever stood
// under the name (an older file, a link) is replaced, never written through; a reader of the name
// sees the old file or the whole new one, and a run that ends early leaves the name as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kesto {

// Writes the bytes as the file at path, with the mode a new file gets (less the process's umask);
// gives whether the file now holds them. On failure nothing is left behind and path is untouched.
bool write_whole_file(const std::string& path, const uint8_t* bytes, size_t n);

}  // namespace kesto
