#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace kesto {

namespace {

// Takes the lock, waiting when it is held; calls on_wait before the first wait of the run.
bool take_lock(int fd, int operation, const std::function<void()>& on_wait, bool& waited) {
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        if (!waited && on_wait) on_wait();
        waited = true;
        if (::flock(fd, operation) == 0) return true;
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

std::optional<FileLock> lock_file(const std::string& path, LockMode mode, const std::function<void()>& on_wait) {
    const int operation = mode == LockMode::exclusive ? LOCK_EX : LOCK_SH;
    bool waited = false;
    while (true) {
        // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
        FileLock lock{Descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))};
        struct stat held {};
        if (lock.descriptor.fd < 0 || ::fstat(lock.descriptor.fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            return std::nullopt;
        }
        if (!take_lock(lock.descriptor.fd, operation, on_wait, waited)) return std::nullopt;
        struct stat named {};
        if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            return lock;
        }
        // The holder replaced the file: the path names a new one, which is the one to lock.
    }
}

}  // namespace kesto
