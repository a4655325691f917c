#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/interrupts.h"

namespace kesto {

std::string UnnamedFile::path() const { return "/proc/self/fd/" + std::to_string(descriptor.fd); }

std::optional<UnnamedFile> make_unnamed_file(const std::string& folder, mode_t mode) {
    Descriptor made(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (made.fd < 0) return std::nullopt;
    return UnnamedFile{std::move(made)};
}

std::string fresh_name_beside(const std::string& target) {
    const std::string name = name_of(target);
    // The fresh name bears the target's while a file name can hold both.
    return folder_of(target) + (name.size() < 200 ? "/." + name + ".kesto-XXXXXX" : "/.kesto-XXXXXX");
}

bool name_unnamed_file(const UnnamedFile& file, const std::string& target) {
    // Where nothing bears the name yet, one link gives it; it never follows a link that stands there.
    if (::linkat(AT_FDCWD, file.path().c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
    // A link cannot replace a name, so the file is linked under a fresh name of its own first and
    // renamed over the target from there: the one instant at which it has a second name.
    std::string fresh = fresh_name_beside(target);
    Descriptor claim(::mkstemp(fresh.data()));
    if (claim.fd < 0) return false;
    remove_on_interrupt(fresh);
    const bool named = ::unlink(fresh.c_str()) == 0 &&
                       ::linkat(AT_FDCWD, file.path().c_str(), AT_FDCWD, fresh.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
                       ::rename(fresh.c_str(), target.c_str()) == 0;
    const int why = errno;
    if (!named) ::unlink(fresh.c_str());
    forget_on_interrupt(fresh);
    errno = why;
    return named;
}

}  // namespace kesto
