#include "platform/folder_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace kesto {

namespace {

// Gives a stream on the descriptor, which it then owns; null (and the descriptor closed) when
// there is none.
FileHandle stream_on(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    FileHandle stream(::fdopen(fd, mode));
    if (!stream) ::close(fd);
    return stream;
}

}  // namespace

FileHandle create_in_folder(int folder, const std::string& name, bool exclusive) {
    const int flags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    return stream_on(::openat(folder, name.c_str(), flags, 0666), "w+b");
}

FileHandle open_in_folder(int folder, const std::string& name, bool for_update) {
    const int fd = ::openat(folder, name.c_str(), (for_update ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    // A FIFO or a device standing under a work file's name is no work file.
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    return stream_on(fd, for_update ? "r+b" : "rb");
}

bool regular_file_in_folder(int folder, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

bool delete_in_folder(int folder, const std::string& name) { return ::unlinkat(folder, name.c_str(), 0) == 0; }

bool rename_between_folders(int from_folder, const std::string& from, int to_folder, const std::string& to) {
    return ::renameat(from_folder, from.c_str(), to_folder, to.c_str()) == 0;
}

}  // namespace kesto
