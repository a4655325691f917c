#include "platform/folder_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/descriptor.h"

namespace kesto {

namespace {

constexpr time_t kLeftoverAge = 24 * 60 * 60;

// Whether the name has the shape that mkdtemp gives the work folder's pattern.
bool named_like_work_folder(std::string_view name) {
    const std::string_view pattern(kWorkFolderPattern);
    const size_t fixed = pattern.find('X');
    if (name.size() != pattern.size() || name.substr(0, fixed) != pattern.substr(0, fixed)) return false;
    for (const char c : name.substr(fixed)) {
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit) return false;
    }
    return true;
}

}  // namespace

void remove_folder_entries(int folder) {
    // A descriptor of its own, so that the listing starts at the first entry whatever read the
    // folder's descriptor before.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
#ifdef __linux__
    // The system call itself, which a signal handler may make (readdir may allocate).
    alignas(8) char entries[4096];
    while (true) {
        const long got = ::syscall(SYS_getdents64, listing, entries, sizeof entries);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(folder, name, 0);
            at += entry->d_reclen;
        }
    }
    ::close(listing);
#else
    // Elsewhere the listing goes through readdir, which takes the descriptor over.
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
#endif
}

void remove_folder_name(int parent, const char* name, FileIdentity identity) {
    struct stat named {};
    if (::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(named.st_mode) || named.st_dev != identity.device || named.st_ino != identity.inode) return;
    // Should the name be given to another folder right now, only an empty folder can go.
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void hold_work_folder(int folder) { ::flock(folder, LOCK_EX | LOCK_NB); }

void remove_leftover_work_folders(int parent) {
    const int listing = ::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(entries)) {
        if (!named_like_work_folder(entry->d_name)) continue;
        Descriptor folder(::openat(parent, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (folder.fd < 0 || ::fstat(folder.fd, &status) != 0) continue;
        if (status.st_uid != ::geteuid() || now - status.st_mtime <= kLeftoverAge) continue;
        if (::flock(folder.fd, LOCK_EX | LOCK_NB) != 0) continue;
        remove_folder_entries(folder.fd);
        remove_folder_name(parent, entry->d_name, FileIdentity{status.st_dev, status.st_ino});
    }
    ::closedir(entries);
}

}  // namespace kesto
