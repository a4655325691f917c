/*
 * Finds a file's identity from an open handle, either one opened briefly for a path or the one
 * behind a descriptor, which stays open.
 */
#include "platform/file_identity.h"

#include "platform/windows/win32_text.h"

namespace kesto {

namespace {

std::optional<FileIdentity> identity_of(HANDLE handle) {
    const std::optional<HandleFacts> facts = facts_of(handle);
    if (!facts) return std::nullopt;
    return facts->identity;
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
    // Backup semantics let folders be opened too. Links are followed, so two paths to one file
    // give the same identity.
    const HANDLE handle = ::CreateFileW(win32_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileIdentity> identity = identity_of(handle);
    ::CloseHandle(handle);
    return identity;
}

std::optional<FileIdentity> descriptor_identity(int fd) { return identity_of(handle_of(fd)); }

}  // namespace kesto
