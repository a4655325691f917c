// Removals that make no allocation, so that the console's handler may make them while the run's
// thread stands still wherever it was.
#pragma once

#include <windows.h>

#include "platform/file_identity.h"

namespace kesto {

// Removes the entries of the folder at path that are no folders (a work folder holds none); a
// link to a folder goes as a link.
void remove_entries_at(const wchar_t* folder);

// Removes the empty folder at path when it is still the folder of that identity: the test and the
// removal are made on one opening, so that nothing put under the name in between is touched.
void remove_folder_at(const wchar_t* path, FileIdentity identity);

}  // namespace kesto
