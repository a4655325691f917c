/*
 * Each path, protected or tested, is turned into an entry by entry_of and compared in that form.
 * An entry holds what the disk says at the moment of the call, so a file protected before it
 * exists can later be matched by its folder and name alone.
 */
#include "platform/protected_files.h"

#include "platform/file_identity.h"
#include "platform/files.h"

namespace kesto {

namespace {

std::string folded(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

ProtectedFiles::Entry entry_of(const std::string& path) {
    ProtectedFiles::Entry entry;
    entry.folded_name = folded(name_of(path));
    // Looked up apart from the file, so that a missing file still gets its folder's identity.
    if (const std::optional<FileIdentity> folder = file_identity(folder_of(path))) {
        entry.folder_exists = true;
        entry.folder_device = folder->device;
        entry.folder_inode = folder->inode;
    }
    if (const std::optional<FileIdentity> file = file_identity(path)) {
        entry.exists = true;
        entry.device = file->device;
        entry.inode = file->inode;
    }
    return entry;
}

}  // namespace

void protect_file(ProtectedFiles& files, const std::string& path) { files.entries.push_back(entry_of(path)); }

bool is_protected(const ProtectedFiles& files, const std::string& path) {
    const ProtectedFiles::Entry candidate = entry_of(path);
    for (const ProtectedFiles::Entry& entry : files.entries) {
        // Catches a second name for one file, such as a hard link. Both must exist: two missing
        // files each hold device 0 and inode 0.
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
