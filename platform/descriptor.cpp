/*
 * Writes a whole buffer by repeating write on what is left.
 */
#include "platform/descriptor.h"

#include <cerrno>

namespace kesto {

bool write_whole(int fd, const void* bytes, size_t n) {
    const char* at = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t wrote = ::write(fd, at, n);
        if (wrote < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, or the loop might never end.
        if (wrote <= 0) return false;
        at += wrote;
        n -= static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace kesto
