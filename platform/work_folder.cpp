#include "platform/work_folder.h"

#include <dirent.h>
#include <unistd.h>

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
    std::string folder = ".kesto-XXXXXX";
    if (!::mkdtemp(folder.data())) return;
    folder_ = folder;
    remove_on_interrupt(folder_);
}

WorkFolder::~WorkFolder() { leave_behind({}, {}); }

std::string WorkFolder::path(const std::string& name) const { return folder_.empty() ? std::string() : folder_ + "/" + name; }

void WorkFolder::leave_behind(const std::vector<std::string>& names, const ProtectedFiles& own_files) {
    if (folder_.empty()) return;
    for (const std::string& name : names) {
        if (!file_exists(path(name)) || is_protected(own_files, name)) continue;
        rename_file(path(name), name);
    }
    remove_folder(folder_);
    forget_on_interrupt(folder_);
    folder_.clear();
}

}  // namespace kesto
