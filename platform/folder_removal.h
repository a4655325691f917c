// Removing a work folder through its descriptor: its files, then its name, but only while the name
// still names that folder. A name that someone gave to a link or to another folder in the meantime
// is never followed: nothing outside the folder is touched. The first two calls make only calls
// that a signal handler may make.
#pragma once

#include <string>

#include "platform/file_identity.h"

namespace kesto {

// The pattern of a work folder's name in the current folder.
inline constexpr const char kWorkFolderPattern[] = ".kesto-XXXXXX";

// Removes the entries of the opened folder that are no folders (a work folder holds none).
void remove_folder_entries(int folder);

// Removes the folder that name names in the folder parent, when it is the folder of that identity
// (and empty).
void remove_folder_name(int parent, const char* name, FileIdentity identity);

// Removes the work folders that runs ended by SIGKILL (or a crash) left in the folder parent: an
// entry named like a work folder that is a folder (never a link) of the process's own user, left
// unchanged for more than a day and held by no live run (a run holds a lock on its folder). Each is
// emptied and removed through descriptors.
void remove_leftover_work_folders(int parent);

// Takes the lock that tells the clean-up of leftovers that the run that made the folder lives.
void hold_work_folder(int folder);

}  // namespace kesto
