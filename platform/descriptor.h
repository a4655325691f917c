// A system file descriptor that is closed when its owner goes out of scope.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace kesto {

struct Descriptor {
    explicit Descriptor(int fd_ = -1) : fd(fd_) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd >= 0) ::close(fd);
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }

    // Gives the descriptor up to the caller, who closes it from now on.
    int release() {
        const int given = fd;
        fd = -1;
        return given;
    }

    // Closes the descriptor; gives whether everything written reached the file.
    bool close_checked() {
        const int closing = fd;
        fd = -1;
        return closing >= 0 && ::close(closing) == 0;
    }

    int fd = -1;
};

// Writes all n bytes, across short writes and interruptions; gives whether they were written.
bool write_whole(int fd, const void* bytes, size_t n);

// Reads n bytes from offset on, across short reads and interruptions; gives how many it read
// (fewer at the end of the file), or -1 when the file could not be read.
ssize_t pread_whole(int fd, void* bytes, size_t n, int64_t offset);

}  // namespace kesto
