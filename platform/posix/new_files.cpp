/*
 * Makes or opens an output folder once, then checks, creates and removes entries relative to its
 * descriptor, so those calls stay in the same folder even if its path is renamed meanwhile.
 */
#include "platform/new_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kesto {

OutputFolder open_output_folder(const std::string& path) {
    OutputFolder folder;
    bool created = false;
    // Trying mkdir first settles in one step who made the folder; a check beforehand could be
    // outdated by another process.
    if (::mkdir(path.c_str(), 0777) == 0) {
        created = true;
    } else if (errno != EEXIST) {
        return folder;
    }
    folder.descriptor = Descriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.descriptor.fd < 0) {
        struct stat status {};
        folder.how = ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) ? FolderOpening::not_a_folder
                                                                                     : FolderOpening::failed;
        return folder;
    }
    folder.how = created ? FolderOpening::created : FolderOpening::opened;
    return folder;
}

bool folder_entry_exists(const OutputFolder& folder, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder.descriptor.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

Descriptor create_new_file(const OutputFolder& folder, const std::string& name) {
    // O_EXCL joins check and creation: a name already there, even a dangling link, fails with
    // EEXIST.
    return Descriptor(
        ::openat(folder.descriptor.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

void remove_folder_entry(const OutputFolder& folder, const std::string& name) {
    ::unlinkat(folder.descriptor.fd, name.c_str(), 0);
}

}  // namespace kesto
