// Files reached through an opened folder instead of through a path: once the folder is open, a name
// given to something else in its place (a link, another folder) never moves where the files go.
// A name is a path relative to the folder; kCurrentFolder takes it relative to the current folder.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#endif

#include <string>

#include "platform/files.h"

namespace kesto {

#ifdef _WIN32
// No descriptor is negative: the value stands for the current folder alone.
inline constexpr int kCurrentFolder = -100;
#else
inline constexpr int kCurrentFolder = AT_FDCWD;
#endif

// Gives a new empty file of that name in the folder (an existing file is emptied), opened for
// writing and reading; with `exclusive`, an existing entry of that name refuses it. A link standing
// under the name is never followed. Null when the file cannot be created.
FileHandle create_in_folder(int folder, const std::string& name, bool exclusive = false);

// Gives the regular file of that name in the folder opened for reading ("rb"), or for reading and
// writing ("r+b") when for_update; never through a link. Null otherwise.
FileHandle open_in_folder(int folder, const std::string& name, bool for_update = false);

// Whether the folder holds a regular file of that name (a link does not count).
bool regular_file_in_folder(int folder, const std::string& name);

// Deletes the entry of that name, a file or a link (never what a link points to); gives whether
// it was deleted.
bool delete_in_folder(int folder, const std::string& name);

// Renames the entry from of one folder to the name to in another (or the same), replacing a file
// of that name; gives whether it worked, with errno telling why not.
bool rename_between_folders(int from_folder, const std::string& from, int to_folder, const std::string& to);

}  // namespace kesto
