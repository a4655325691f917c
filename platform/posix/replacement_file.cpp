#include "platform/replacement_file.h"

#include <fcntl.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "platform/interrupts.h"
#include "platform/posix/descriptor_path.h"
#include "platform/scratch_name.h"
#include "platform/unnamed_file.h"

namespace kesto {

namespace {

// Opens the fresh file a second time, with a position of its own.
Descriptor open_again(const Replacement& replacement) {
    if (!replacement.scratch.empty()) {
        return Descriptor(::openat(replacement.folder.fd, replacement.scratch.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    }
    return Descriptor(::open(descriptor_path(replacement.fresh.fd).c_str(), O_RDWR | O_CLOEXEC));
}

// Opens the caller's two openings of the fresh file; gives whether both are open.
bool open_openings(Replacement& replacement) {
    for (Descriptor& opening : replacement.openings) {
        opening = open_again(replacement);
        if (opening.fd < 0) return false;
    }
    return true;
}

// Makes the fresh file, readable by its owner alone until it has the target's mode, with its
// two openings; gives whether it is made, errno telling why not.
bool make_fresh_file(Replacement& replacement, FreshFileWay way) {
#ifdef O_TMPFILE
    if (way == FreshFileWay::unnamed_where_possible) {
        replacement.fresh = Descriptor(::openat(replacement.folder.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (replacement.fresh.fd >= 0 && open_openings(replacement)) return true;
        // A folder that may not be written takes no file of either kind.
        if (replacement.fresh.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) return false;
        // No unnamed files on this file system, or no view of the descriptors to open one twice.
        replacement.fresh = Descriptor();
        for (Descriptor& opening : replacement.openings) opening = Descriptor();
    }
#else
    // Files without a name are Linux's: elsewhere the fresh file takes a scratch name at once.
    (void)way;
#endif
    const bool named = claim_scratch_name(replacement, [&replacement](const std::string& name) {
        replacement.fresh = Descriptor(::openat(replacement.folder.fd, name.c_str(),
                                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        return replacement.fresh.fd >= 0;
    });
    return named && open_openings(replacement);
}

// Copies every byte of from into to: on Linux by sharing the file's extents where the file system
// can, else by the kernel's copy; elsewhere, and where those fail, by reading and writing. Gives
// whether it is whole.
bool copy_contents(int from, int to) {
    off_t in = 0;
#ifdef __linux__
    if (::ioctl(to, FICLONE, from) == 0) return true;
    loff_t copied_to = 0;
    while (true) {
        const ssize_t copied = ::copy_file_range(from, &copied_to, to, nullptr, 1 << 30, 0);
        if (copied == 0) return true;
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
        break;
    }
    in = static_cast<off_t>(copied_to);
#endif
    std::vector<char> chunk(1 << 16);
    while (true) {
        const ssize_t got = ::pread(from, chunk.data(), chunk.size(), in);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!write_whole(to, chunk.data(), static_cast<size_t>(got))) return false;
        in += got;
    }
}

// Drops the unfinished copy and fills in why it failed, from errno.
void refuse(ReplacementStart& start, Replacement& unfinished, const struct stat& original) {
    start.error = errno;
    start.refusal = refusal_for(start.error);
    abandon_replacement(unfinished);
    if (start.refusal != ReplacementRefusal::no_room) return;
    start.needed = original.st_size;
    // Counted once the copy's own blocks are free again.
    struct statvfs room {};
    if (::fstatvfs(unfinished.folder.fd, &room) == 0) start.available = static_cast<int64_t>(room.f_bavail * room.f_frsize);
}

}  // namespace

ReplacementStart begin_replacement(const FileLock& lock, FreshFileWay way) {
    ReplacementStart start;
    struct stat original {};
    if (::fstat(lock.descriptor.fd, &original) != 0 || !S_ISREG(original.st_mode)) return start;
    start.refusal = ReplacementRefusal::not_writable;
    // The fresh file could replace a file that its owner made read-only: refuse what may not be written.
    if (::faccessat(lock.place.folder.fd, lock.place.name.c_str(), W_OK, 0) != 0) return start;

    Replacement made;
    made.name = lock.place.name;
    made.folder = Descriptor(::fcntl(lock.place.folder.fd, F_DUPFD_CLOEXEC, 0));
    if (made.folder.fd < 0 || !make_fresh_file(made, way) || !copy_contents(lock.descriptor.fd, made.fresh.fd)) {
        refuse(start, made, original);
        return start;
    }
    made.mode = keep_attributes(lock.descriptor.fd, original, made.fresh.fd, made.lost);
    start.replacement = std::move(made);
    return start;
}

CommitOutcome commit_replacement(Replacement& replacement, const FileLock& lock) {
    if (::fchmod(replacement.fresh.fd, replacement.mode) != 0 || ::fsync(replacement.fresh.fd) != 0) {
        return CommitOutcome::failed;
    }
    // The run read and changed the file that the lock holds: a name that now names another file
    // is left alone, and so is that file.
    if (!lock_still_named(lock)) return CommitOutcome::renamed_away;
    if (replacement.scratch.empty()) {
        // A link cannot replace a name, so the file is linked under a scratch name of its own
        // first and renamed over the target from there: the one instant at which it has two.
        const int fresh = replacement.fresh.fd, folder = replacement.folder.fd;
        if (!claim_scratch_name(replacement, [fresh, folder](const std::string& name) {
                return link_unnamed_at(fresh, folder, name);
            })) {
            return CommitOutcome::failed;
        }
    }
    if (::renameat(replacement.folder.fd, replacement.scratch.c_str(), replacement.folder.fd,
                   replacement.name.c_str()) != 0) {
        return CommitOutcome::failed;
    }
    forget_on_interrupt(replacement.folder.fd, replacement.scratch);
    replacement.scratch.clear();
    replacement.fresh = Descriptor();
    // The rename is durable once the folder's entry is on disk; the file is whole either way.
    ::fsync(replacement.folder.fd);
    return CommitOutcome::replaced;
}

void abandon_replacement(Replacement& replacement) {
    if (!replacement.scratch.empty()) {
        ::unlinkat(replacement.folder.fd, replacement.scratch.c_str(), 0);
        forget_on_interrupt(replacement.folder.fd, replacement.scratch);
        replacement.scratch.clear();
    }
    replacement.fresh = Descriptor();
    for (Descriptor& opening : replacement.openings) opening = Descriptor();
}

}  // namespace kesto
