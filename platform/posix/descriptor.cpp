/*
 * Repeats write and pread until the request is done, since either may move fewer bytes than asked
 * or be interrupted by a signal.
 */
#include "platform/descriptor.h"

#include <cerrno>

namespace kesto {

bool write_whole(int fd, const void* bytes, size_t n) {
    const char* at = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t wrote = ::write(fd, at, n);
        if (wrote < 0 && errno == EINTR) continue;
        // A write that takes 0 bytes counts as failure, or the loop might never end.
        if (wrote <= 0) return false;
        at += wrote;
        n -= static_cast<size_t>(wrote);
    }
    return true;
}

ssize_t pread_whole(int fd, void* bytes, size_t n, int64_t offset) {
    char* at = static_cast<char*>(bytes);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, at + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // At the end of the file the count simply falls short of n.
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace kesto
