#include "platform/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/interrupts.h"

namespace kesto {

namespace {

// Copies every byte of from into to; the kernel copies where it can.
bool copy_contents(int from, int to) {
    while (true) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied == 0) return true;
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
        break;
    }
    std::vector<char> chunk(1 << 16);
    while (true) {
        const ssize_t got = ::read(from, chunk.data(), chunk.size());
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!write_whole(to, chunk.data(), static_cast<size_t>(got))) return false;
    }
}

// Flushes the file or folder at path to disk.
bool sync_path(const std::string& path, int flags) {
    Descriptor descriptor(::open(path.c_str(), flags | O_CLOEXEC));
    return descriptor.fd >= 0 && ::fsync(descriptor.fd) == 0;
}

// Gives a fresh file in the folder: unnamed where the file system allows, else a new name.
std::optional<Replacement> make_fresh_file(const std::string& target) {
    Replacement made;
    made.target = target;
    // Readable by its owner alone until it has the target's mode.
    made.unnamed = make_unnamed_file(folder_of(target), 0600);
    if (made.unnamed) {
        made.fresh = made.unnamed->path();
        return made;
    }
    made.fresh = fresh_name_beside(target);
    Descriptor named(::mkstemp(made.fresh.data()));
    if (named.fd < 0) return std::nullopt;
    return made;
}

}  // namespace

ReplacementStart begin_replacement(const std::string& path) {
    ReplacementStart start;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return start;
    Descriptor source(::open(resolved, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (source.fd < 0 || ::fstat(source.fd, &status) != 0 || !S_ISREG(status.st_mode)) return start;
    start.refusal = ReplacementRefusal::not_writable;
    // The fresh file could replace a file that its owner made read-only: refuse what may not be written.
    if (::access(resolved, W_OK) != 0) return start;

    std::optional<Replacement> fresh = make_fresh_file(resolved);
    if (!fresh) return start;
    start.refusal = ReplacementRefusal::copy_failed;
    Descriptor copy(::open(fresh->fresh.c_str(), O_WRONLY | O_CLOEXEC));
    bool made = copy.fd >= 0 && copy_contents(source.fd, copy.fd) && ::fchmod(copy.fd, status.st_mode & 07777) == 0;
    // Only a privileged run may give the file its owner back; others keep their own, without set-id bits.
    if (made && ::fchown(copy.fd, status.st_uid, status.st_gid) != 0) made = ::fchmod(copy.fd, status.st_mode & 0777) == 0;
    if (!copy.close_checked() || !made) {
        abandon_replacement(*fresh);
        return start;
    }
    start.replacement = std::move(fresh);
    return start;
}

bool commit_replacement(Replacement& replacement) {
    if (!sync_path(replacement.fresh, O_RDONLY)) return false;
    if (replacement.unnamed) {
        // The file gets its name, the target's, in one step.
        if (!name_unnamed_file(*replacement.unnamed, replacement.target)) return false;
        replacement.unnamed.reset();
    } else {
        if (::rename(replacement.fresh.c_str(), replacement.target.c_str()) != 0) return false;
        forget_on_interrupt(replacement.fresh);
    }
    // The rename is durable once the folder's entry is on disk; the image is whole either way.
    sync_path(folder_of(replacement.target), O_RDONLY | O_DIRECTORY);
    return true;
}

void abandon_replacement(Replacement& replacement) {
    if (replacement.unnamed) {
        replacement.unnamed.reset();
    } else {
        ::unlink(replacement.fresh.c_str());
    }
}

}  // namespace kesto
