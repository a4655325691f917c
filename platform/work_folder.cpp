/*
 * Reaches work files by name through the folder's descriptor; descriptor makes the folder on
 * demand, while open and has only report its absence.
 */
#include "platform/work_folder.h"

#include "platform/folder_files.h"

namespace kesto {

WorkFolder::~WorkFolder() { leave_behind({}, {}); }

FileHandle WorkFolder::open(const std::string& name, bool for_update) const {
    if (folder_.fd < 0) return nullptr;
    return open_in_folder(folder_.fd, name, for_update);
}

bool WorkFolder::has(const std::string& name) const {
    return folder_.fd >= 0 && regular_file_in_folder(folder_.fd, name);
}

int WorkFolder::descriptor() {
    if (!made_) make();
    return folder_.fd;
}

bool WorkFolder::copy_left_behind(const std::string& name, std::FILE* from, int64_t position, uint64_t length) {
    FileHandle out = create_left_behind(name);
    if (!out) return false;
    const bool copied = copy_range(from, position, length, out.get());
    // close_checked stands first so that the file is closed even after a failed copy, before drop
    // deletes it.
    if (close_checked(std::move(out)) && copied) return true;
    drop(name);
    return false;
}

}  // namespace kesto
