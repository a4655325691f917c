/*
 * Identifies a file by its device and inode numbers, read through a path or an open descriptor, so
 * that different names of one file compare equal.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace kesto {

namespace {

FileIdentity identity_of(const struct stat& status) {
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat status {};
    // stat follows links, so a link yields its target's identity.
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return identity_of(status);
}

std::optional<FileIdentity> descriptor_identity(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return identity_of(status);
}

}  // namespace kesto
