#include "platform/protected_files.h"

#include <sys/stat.h>

namespace kesto {

namespace {

// Gives the folder part and the last component of a path.
std::pair<std::string, std::string> split_path(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string folded(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

ProtectedFiles::Entry entry_of(const std::string& path) {
    ProtectedFiles::Entry entry;
    const auto [folder, name] = split_path(path);
    entry.folded_name = folded(name);
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0) {
        entry.folder_exists = true;
        entry.folder_device = status.st_dev;
        entry.folder_inode = status.st_ino;
    }
    if (::stat(path.c_str(), &status) == 0) {
        entry.exists = true;
        entry.device = status.st_dev;
        entry.inode = status.st_ino;
    }
    return entry;
}

}  // namespace

void protect_file(ProtectedFiles& files, const std::string& path) { files.entries.push_back(entry_of(path)); }

bool is_protected(const ProtectedFiles& files, const std::string& path) {
    const ProtectedFiles::Entry candidate = entry_of(path);
    for (const ProtectedFiles::Entry& entry : files.entries) {
        if (candidate.exists && entry.exists && candidate.device == entry.device && candidate.inode == entry.inode) {
            return true;
        }
        if (candidate.folder_exists && entry.folder_exists && candidate.folder_device == entry.folder_device && candidate.folder_inode == entry.folder_inode &&
            candidate.folded_name == entry.folded_name) {
            return true;
        }
    }
    return false;
}

}  // namespace kesto
