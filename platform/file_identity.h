// What tells one file from another, whatever names it has: the device (or volume) that holds it
// and its number there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kesto {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// Gives the identity of the file that path names, links followed; nothing when there is none.
std::optional<FileIdentity> file_identity(const std::string& path);

// Gives the identity of the open file; nothing when it cannot be told.
std::optional<FileIdentity> descriptor_identity(int fd);

}  // namespace kesto
