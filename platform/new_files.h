// New files in a folder of the user's: the folder is opened once, so that every name is taken in
// the same folder, and a file is only ever created, never replaced and never reached through a
// link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/descriptor.h"

namespace kesto {

enum class FolderOpening { opened, created, not_a_folder, failed };

struct OutputFolder {
    FolderOpening how = FolderOpening::failed;
    Descriptor descriptor;
};

// Opens the folder at path, creating it when it is missing (its parent must exist).
OutputFolder open_output_folder(const std::string& path);

// Whether the folder holds an entry of that name; a link counts, whatever it points to.
bool folder_entry_exists(const OutputFolder& folder, const std::string& name);

// Creates the file in the folder, opened for writing; an entry of that name that already exists, a
// link included, is left alone and the descriptor is closed (-1).
Descriptor create_new_file(const OutputFolder& folder, const std::string& name);

// Removes the entry of that name from the folder (not a folder itself).
void remove_folder_entry(const OutputFolder& folder, const std::string& name);

// Creates the file in the folder and writes the bytes into it; an entry of that name that already
// exists, a link included, is left alone and the write fails. A file that could not be written
// whole is removed again. Gives whether the file was written.
bool write_new_file(const OutputFolder& folder, const std::string& name, const uint8_t* bytes, size_t n);

}  // namespace kesto
