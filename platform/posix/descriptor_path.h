// A path that opens the file of an open descriptor again, through the system's view of the
// process's descriptors.
#pragma once

#include <string>

namespace kesto {

inline std::string descriptor_path(int fd) {
#ifdef __linux__
    return "/proc/self/fd/" + std::to_string(fd);
#else
    return "/dev/fd/" + std::to_string(fd);
#endif
}

}  // namespace kesto
