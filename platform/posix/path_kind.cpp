/*
 * Tells whether a path leads to a folder, following symbolic links there.
 */
#include "platform/path_kind.h"

#include <sys/stat.h>

namespace kesto {

bool is_folder(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace kesto
