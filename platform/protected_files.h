// The files that a run must never write, rename onto or delete: its own image and the files named
// on its command line. A file is recognised by its identity (device and inode), and also by its
// name without regard to case within its folder, since a FAT stick takes "BIOS.ROM" and
// "bios.rom" for one file.
#pragma once

#include <string>
#include <vector>

namespace kesto {

struct ProtectedFiles {
    struct Entry {
        bool exists = false;
        unsigned long long device = 0, inode = 0;  // of the file, when it exists
        bool folder_exists = false;
        unsigned long long folder_device = 0, folder_inode = 0;
        std::string folded_name;  // the last component, a-z folded to A-Z
    };
    std::vector<Entry> entries;
};

// Adds the file at path (which need not exist yet) to the protected files.
void protect_file(ProtectedFiles& files, const std::string& path);

// Whether writing, renaming onto or deleting path would touch a protected file.
bool is_protected(const ProtectedFiles& files, const std::string& path);

}  // namespace kesto
