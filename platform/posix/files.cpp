/*
 * Opens, copies, probes, deletes and renames files by path, reporting failure as a null handle or
 * false. copy_file ties the pieces together: it writes to a fresh name beside the target and
 * renames that over the target only once the copy is complete, so a failed copy leaves the target
 * as it was.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/interrupts.h"
#include "platform/unnamed_file.h"

namespace kesto {

FileHandle open_for_reading(const std::string& path) { return FileHandle(std::fopen(path.c_str(), "rb")); }

FileHandle open_regular_for_reading(const std::string& path) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return nullptr;
    if (!S_ISREG(named.st_mode)) {
        errno = S_ISDIR(named.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    // The name may have been given to a FIFO since: an open that does not wait, and the test again
    // on what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat opened {};
    // Setting the flags to 0 drops O_NONBLOCK again once the file is known to be regular; the
    // access mode stays.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    FileHandle file(::fdopen(fd, "rb"));
    if (!file) ::close(fd);
    return file;
}

FileHandle open_for_update(const std::string& path) { return FileHandle(std::fopen(path.c_str(), "r+b")); }

FileHandle create_file(const std::string& path) { return FileHandle(std::fopen(path.c_str(), "w+b")); }

bool copy_file(const std::string& from, const std::string& to) {
    FileHandle in = open_for_reading(from);
    if (!in) return false;
    std::string fresh = fresh_name_beside(to);
    const int fd = ::mkstemp(fresh.data());
    if (fd < 0) return false;
    remove_on_interrupt(fresh);
    // The copy gets the mode that a file created under the name would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    FileHandle out(::fdopen(fd, "wb"));
    if (!out) ::close(fd);
    // mkstemp makes the file 0600; a mask of 022 turns that into 0666 & ~022 = 0644.
    const bool copied = out && ::fchmod(fd, 0666 & ~mask) == 0 && copy_range(in.get(), 0, UINT64_MAX, out.get());
    // Closing comes first in the chain, so it happens even after a failed copy, and always before
    // the rename.
    const bool named = close_checked(std::move(out)) && copied && rename_file(fresh, to);
    if (!named) delete_file(fresh);
    forget_on_interrupt(fresh);
    return named;
}

bool file_exists(const std::string& path) {
    FileHandle f(std::fopen(path.c_str(), "rb"));
    return f != nullptr;
}

bool name_taken(const std::string& path) {
    struct stat status {};
    // lstat looks at a link itself, so a dangling one counts as taken, as does a name whose lookup
    // fails with, say, EACCES.
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

bool delete_file(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool rename_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace kesto
