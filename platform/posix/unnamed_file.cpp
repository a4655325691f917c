#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/posix/descriptor_path.h"

namespace kesto {

std::string UnnamedFile::path() const { return descriptor_path(descriptor.fd); }

std::optional<UnnamedFile> make_unnamed_file(const std::string& folder, mode_t mode) {
#ifdef O_TMPFILE
    Descriptor made(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (made.fd < 0) return std::nullopt;
    return UnnamedFile{std::move(made)};
#else
    // Files without a name are Linux's: elsewhere every fresh file takes a scratch name.
    (void)folder;
    (void)mode;
    return std::nullopt;
#endif
}

bool link_unnamed_at(int fd, int folder, const std::string& name) {
#ifdef AT_EMPTY_PATH
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    // Older systems keep a link of a descriptor to privileged processes.
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) return false;
#endif
    const std::string path = descriptor_path(fd);
    return ::linkat(AT_FDCWD, path.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool name_unnamed_file(const UnnamedFile& file, const std::string& target) {
    // Where nothing bears the name yet, one link gives it; it never follows a link that stands there.
    if (link_unnamed_at(file.descriptor.fd, AT_FDCWD, target)) return true;
    if (errno != EEXIST) return false;
    // A link cannot replace a name, so the file is linked under a fresh name of its own first and
    // renamed over the target from there: the one instant at which it has a second name.
    std::string fresh = fresh_name_beside(target);
    Descriptor claim;
    {
        const InterruptsHeld held;  // no signal between the name's making and its registration
        claim = Descriptor(::mkstemp(fresh.data()));
        if (claim.fd < 0) return false;
        remove_on_interrupt(fresh);
    }
    const bool named = ::unlink(fresh.c_str()) == 0 &&
                       link_unnamed_at(file.descriptor.fd, AT_FDCWD, fresh) &&
                       ::rename(fresh.c_str(), target.c_str()) == 0;
    const int why = errno;
    if (!named) ::unlink(fresh.c_str());
    forget_on_interrupt(fresh);
    errno = why;
    return named;
}

}  // namespace kesto
