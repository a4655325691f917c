#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"

namespace kesto {

namespace {

// The number of links followed before a name is taken for a loop, as the system itself does.
constexpr int kMostLinks = 40;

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

// Opens a folder relative to another. Reading it is only needed to flush its entries to disk;
// a folder that may be searched but not read is still a place to work in.
Descriptor open_folder(int from, const std::string& path) {
    Descriptor folder(::openat(from, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#ifdef O_PATH
    if (folder.fd < 0 && errno == EACCES) folder = Descriptor(::openat(from, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
#endif
    return folder;
}

// Gives the target of the link at place, or nothing.
std::optional<std::string> link_target(const FilePlace& place, size_t size) {
    std::vector<char> target(size + 1);
    while (true) {
        const ssize_t got = ::readlinkat(place.folder.fd, place.name.c_str(), target.data(), target.size());
        if (got < 0) return std::nullopt;
        if (static_cast<size_t>(got) < target.size()) return std::string(target.data(), static_cast<size_t>(got));
        target.resize(target.size() * 2);
    }
}

// Gives the place of the path: its folder, opened, and its last component.
std::optional<FilePlace> place_of(int from, const std::string& path) {
    FilePlace place{open_folder(from, folder_of(path)), name_of(path)};
    if (place.folder.fd < 0) return std::nullopt;
    return place;
}

// Follows the links that start at the path to the file that is no link, and gives its place.
std::optional<FilePlace> resolve(const std::string& path) {
    std::optional<FilePlace> place = place_of(AT_FDCWD, path);
    for (int links = 0; place && links <= kMostLinks; ++links) {
        struct stat status {};
        if (::fstatat(place->folder.fd, place->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        if (!S_ISLNK(status.st_mode)) return place;
        const std::optional<std::string> target = link_target(*place, static_cast<size_t>(status.st_size));
        if (!target || target->empty()) return std::nullopt;
        // A relative target starts from the link's own folder.
        place = place_of((*target)[0] == '/' ? AT_FDCWD : place->folder.fd, *target);
    }
    errno = ELOOP;
    return std::nullopt;
}

// Whether the status describes the same file as other.
bool same_file(const struct stat& status, const struct stat& other) {
    return status.st_dev == other.st_dev && status.st_ino == other.st_ino;
}

}  // namespace

std::optional<FileLock> lock_file(const std::string& path, LockMode mode, const std::function<void()>& on_wait) {
    const int operation = mode == LockMode::exclusive ? LOCK_EX : LOCK_SH;
    bool waited = false;
    while (true) {
        std::optional<FilePlace> place = resolve(path);
        std::optional<FilePlace> named = place_of(AT_FDCWD, path);
        if (!place || !named) return std::nullopt;
        // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
        FileLock lock{Descriptor(::openat(place->folder.fd, place->name.c_str(),
                                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)),
                      std::move(*place), std::move(*named)};
        struct stat held {};
        if (lock.descriptor.fd < 0 || ::fstat(lock.descriptor.fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            return std::nullopt;
        }
        if (!take_lock(lock.descriptor.fd, operation, on_wait, waited)) return std::nullopt;
        if (lock_still_named(lock)) return lock;
        // The holder replaced the file: the path names a new one, which is the one to lock.
    }
}

bool reads_locked_file(const FileLock& lock, std::FILE* stream) {
    struct stat held {}, read {};
    return stream && ::fstat(lock.descriptor.fd, &held) == 0 && ::fstat(::fileno(stream), &read) == 0 &&
           same_file(read, held);
}

bool lock_still_named(const FileLock& lock) {
    struct stat held {}, named {}, placed {};
    return ::fstat(lock.descriptor.fd, &held) == 0 &&
           ::fstatat(lock.named.folder.fd, lock.named.name.c_str(), &named, 0) == 0 && same_file(named, held) &&
           ::fstatat(lock.place.folder.fd, lock.place.name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_file(placed, held);
}

}  // namespace kesto
