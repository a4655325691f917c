#include "platform/work_folder.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/interrupts.h"

namespace kesto {

namespace {

// Removes the folder's files, then the folder (it holds no folders of its own).
void remove_folder(const std::string& folder) {
    if (DIR* entries = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") ::unlink((folder + "/" + name).c_str());
        }
        ::closedir(entries);
    }
    ::rmdir(folder.c_str());
}

}  // namespace

void WorkFolder::make() {
    made_ = true;
    std::string folder = ".kesto-XXXXXX";
    if (!::mkdtemp(folder.data())) return;
    folder_ = folder;
    remove_on_interrupt(folder_);
}

WorkFolder::~WorkFolder() { leave_behind({}, {}); }

std::string WorkFolder::path(const std::string& name) {
    unnamed_.erase(name);
    if (!made_) make();
    return path_if_made(name);
}

std::string WorkFolder::path_if_made(const std::string& name) const {
    return folder_.empty() ? std::string() : folder_ + "/" + name;
}

FileHandle WorkFolder::create_left_behind(const std::string& name) {
    std::optional<UnnamedFile> unnamed;
    // Once the folder is made, the run's files are written there, so that the last one written
    // under a name is the one left. The mode is that of a file the run creates by name.
    if (!made_) unnamed = make_unnamed_file(".", 0666);
    if (!unnamed) return create_file(path(name));
    FileHandle out(::fdopen(::dup(unnamed->descriptor.fd), "wb"));
    if (out) unnamed_.insert_or_assign(name, std::move(*unnamed));
    return out;
}

bool WorkFolder::copy_left_behind(const std::string& name, std::FILE* from, int64_t position, uint64_t length) {
    FileHandle out = create_left_behind(name);
    if (!out) return false;
    const bool copied = copy_range(from, position, length, out.get());
    if (close_checked(std::move(out)) && copied) return true;
    drop(name);
    return false;
}

void WorkFolder::drop(const std::string& name) {
    if (unnamed_.erase(name) == 0 && !folder_.empty()) delete_file(path_if_made(name));
}

bool WorkFolder::move_out(const std::string& name, const std::string& target) {
    const auto unnamed = unnamed_.find(name);
    if (unnamed == unnamed_.end()) return !folder_.empty() && move_file(path_if_made(name), target);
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
        if (!folder_.empty() && file_exists(path_if_made(name))) {
            rename_file(path_if_made(name), name);
        } else if (const auto unnamed = unnamed_.find(name); unnamed != unnamed_.end()) {
            name_unnamed_file(unnamed->second, name);
        }
    }
    unnamed_.clear();
    if (folder_.empty()) return;
    remove_folder(folder_);
    forget_on_interrupt(folder_);
    folder_.clear();
}

}  // namespace kesto
