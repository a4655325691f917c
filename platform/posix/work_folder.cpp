#include "platform/work_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/folder_files.h"
#include "platform/folder_removal.h"
#include "platform/interrupts.h"
#include "platform/posix/descriptor_path.h"

namespace kesto {

void WorkFolder::make() {
    made_ = true;
    Descriptor current(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.fd < 0) return;
    {
        // A signal between the making and the registering would leave the folder behind.
        InterruptsHeld held;
        std::string name = kWorkFolderPattern;
        if (!::mkdtemp(name.data())) return;
        // The name may have been given to something else since it was made: the folder opened must be
        // the one made, and its name a folder of the run's own, not a link.
        Descriptor folder(::openat(current.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {}, named {};
        if (folder.fd < 0 || ::fstat(folder.fd, &opened) != 0 ||
            ::fstatat(current.fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || opened.st_dev != named.st_dev ||
            opened.st_ino != named.st_ino || opened.st_uid != ::geteuid()) {
            return;
        }
        remove_folder_on_interrupt(current.fd, name, folder.fd);
        hold_work_folder(folder.fd);
        current_ = std::move(current);
        folder_ = std::move(folder);
        name_ = std::move(name);
        identity_ = FileIdentity{opened.st_dev, opened.st_ino};
    }
    remove_leftover_work_folders(current_.fd);
}

FileHandle WorkFolder::create(const std::string& name) {
    unnamed_.erase(name);
    if (!made_) make();
    if (folder_.fd < 0) return nullptr;
    return create_in_folder(folder_.fd, name);
}

bool WorkFolder::is_work_file(const std::string& path, const std::string& name) const {
    struct stat named {}, work {};
    return folder_.fd >= 0 && ::stat(path.c_str(), &named) == 0 &&
           ::fstatat(folder_.fd, name.c_str(), &work, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == work.st_dev &&
           named.st_ino == work.st_ino;
}

FileHandle WorkFolder::create_left_behind(const std::string& name) {
    std::optional<UnnamedFile> unnamed;
    // Once the folder is made, the run's files are written there, so that the last one written
    // under a name is the one left. The mode is that of a file the run creates by name.
    if (!made_) unnamed = make_unnamed_file(".", 0666);
    if (!unnamed) return create(name);
    FileHandle out(::fdopen(::dup(unnamed->descriptor.fd), "wb"));
    if (out) unnamed_.insert_or_assign(name, std::move(*unnamed));
    return out;
}

void WorkFolder::drop(const std::string& name) {
    if (unnamed_.erase(name) == 0 && folder_.fd >= 0) delete_in_folder(folder_.fd, name);
}

bool WorkFolder::move_out(const std::string& name, const std::string& target) {
    const auto unnamed = unnamed_.find(name);
    if (unnamed == unnamed_.end()) {
        if (folder_.fd < 0) return false;
        errno = 0;
        if (rename_between_folders(folder_.fd, name, current_.fd, target)) return true;
        // Only a target on another file system is worth a copy, taken from the file the folder holds.
        if (errno != EXDEV) return false;
        const FileHandle file = open(name);
        if (!file || !copy_file(descriptor_path(::fileno(file.get())), target)) return false;
        drop(name);
        return true;
    }
    if (!name_unnamed_file(unnamed->second, target)) {
        // Only a target on another file system is worth a copy.
        if (errno != EXDEV || !copy_file(unnamed->second.path(), target)) return false;
    }
    unnamed_.erase(unnamed);
    return true;
}

void WorkFolder::leave_behind(const std::vector<std::string>& names, const ProtectedFiles& own_files) {
    for (const std::string& name : names) {
        if (is_protected(own_files, name)) continue;
        if (has(name)) {
            rename_between_folders(folder_.fd, name, current_.fd, name);
        } else if (const auto unnamed = unnamed_.find(name); unnamed != unnamed_.end()) {
            name_unnamed_file(unnamed->second, name);
        }
    }
    unnamed_.clear();
    if (folder_.fd < 0) return;
    remove_folder_entries(folder_.fd);
    remove_folder_name(current_.fd, name_.c_str(), identity_);
    forget_folder_on_interrupt(folder_.fd);
    folder_ = Descriptor();
    current_ = Descriptor();
}

}  // namespace kesto
