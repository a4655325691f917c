#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/unnamed_file.h"

namespace kesto {

namespace {

constexpr mode_t kNewFileMode = 0666;

// Flushes the folder's entries, so that the rename outlives a power loss.
void sync_folder(const std::string& folder) {
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.fd >= 0) ::fsync(descriptor.fd);
}

// Gives the process's umask; reading it means setting it, and it is set back at once.
mode_t current_umask() {
    const mode_t mask = ::umask(0077);
    ::umask(mask);
    return mask;
}

// The fallback where the file system has no unnamed files: a fresh name of its own, renamed over
// the target once whole.
bool write_through_fresh_name(const std::string& path, const uint8_t* bytes, size_t n) {
    std::string fresh = fresh_name_beside(path);
    Descriptor file(::mkstemp(fresh.data()));
    if (file.fd < 0) return false;
    remove_on_interrupt(fresh);
    const bool written = ::fchmod(file.fd, kNewFileMode & ~current_umask()) == 0 && write_whole(file.fd, bytes, n) &&
                         ::fsync(file.fd) == 0 && file.close_checked() && ::rename(fresh.c_str(), path.c_str()) == 0;
    if (!written) ::unlink(fresh.c_str());
    forget_on_interrupt(fresh);
    return written;
}

}  // namespace

bool write_whole_file(const std::string& path, const uint8_t* bytes, size_t n) {
    const std::string folder = folder_of(path);
    const std::optional<UnnamedFile> unnamed = make_unnamed_file(folder, kNewFileMode);
    bool written = false;
    if (unnamed) {
        written = write_whole(unnamed->descriptor.fd, bytes, n) && ::fsync(unnamed->descriptor.fd) == 0 &&
                  name_unnamed_file(*unnamed, path);
    } else {
        written = write_through_fresh_name(path, bytes, n);
    }
    if (written) sync_folder(folder);
    return written;
}

}  // namespace kesto
