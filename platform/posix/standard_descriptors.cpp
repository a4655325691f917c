/*
 * Fills closed descriptors 0 to 2, so that a file opened later cannot land on a standard stream's
 * number.
 */
#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kesto {

namespace {

// Opens something harmless, which takes the lowest closed number.
int open_harmless() {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) return null;
    return ::open("/", O_RDONLY | O_DIRECTORY);
}

}  // namespace

bool occupy_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open_harmless();
        // With 0 and 1 already occupied, a closed 2 is the lowest free number, so nothing needs
        // moving.
        if (opened == fd) continue;
        if (opened < 0 || ::dup2(opened, fd) != fd) return false;
        ::close(opened);
    }
    return true;
}

}  // namespace kesto
