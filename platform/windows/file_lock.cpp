#include "platform/file_lock.h"

#include <io.h>

#include "platform/files.h"
#include "platform/windows/win32_text.h"

namespace kesto {

namespace {

// The lock takes one byte far past the end of any image: a lock of the system's bars other
// openings from the bytes it covers, and the run reads its image through several.
constexpr uint64_t kLockedByte = 0x7FFF'FFFF'FFFF'FFF0ULL;

bool lock_byte(HANDLE file, DWORD flags) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kLockedByte);
    at.OffsetHigh = static_cast<DWORD>(kLockedByte >> 32);
    return ::LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

// Takes the lock, waiting when it is held; calls on_wait before the first wait of the run.
bool take_lock(HANDLE file, DWORD flags, const std::function<void()>& on_wait, bool& waited) {
    if (lock_byte(file, flags | LOCKFILE_FAIL_IMMEDIATELY)) return true;
    if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING) return fail_with_last_error();
    if (!waited && on_wait) on_wait();
    waited = true;
    return lock_byte(file, flags) || fail_with_last_error();
}

// Gives the place of the path: its folder, opened, and its last component.
std::optional<FilePlace> place_of(const std::string& path) {
    FilePlace place{Descriptor(descriptor_for(open_folder_handle(win32_path(folder_of(path))))), name_of(path)};
    if (place.folder.fd < 0) return std::nullopt;
    return place;
}

// Gives the identity of the entry name in the folder: the entry itself, or what it leads to.
std::optional<FileIdentity> entry_identity(const FilePlace& place, bool follow) {
    const std::wstring path = path_in_folder(place.folder.fd, place.name);
    const HANDLE entry = follow ? ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                                : open_entry(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    if (entry == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<HandleFacts> facts = facts_of(entry);
    ::CloseHandle(entry);
    if (!facts) return std::nullopt;
    return facts->identity;
}

}  // namespace

std::optional<FileLock> lock_file(const std::string& path, LockMode mode, const std::function<void()>& on_wait) {
    const DWORD flags = mode == LockMode::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    bool waited = false;
    while (true) {
        // The system follows the links to the file itself; its resolved path gives the place.
        const HANDLE file = ::CreateFileW(win32_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        Descriptor held(descriptor_for(file));
        if (held.fd < 0) {
            fail_with_last_error();
            return std::nullopt;
        }
        if (!is_regular_file(file)) return std::nullopt;
        const std::optional<std::wstring> resolved = path_of_handle(file);
        if (!resolved) return std::nullopt;
        std::optional<FilePlace> place = place_of(to_utf8(*resolved));
        std::optional<FilePlace> named = place_of(path);
        if (!place || !named) return std::nullopt;
        FileLock lock{std::move(held), std::move(*place), std::move(*named)};
        if (!take_lock(file, flags, on_wait, waited)) return std::nullopt;
        if (lock_still_named(lock)) return lock;
        // The holder replaced the file: the path names a new one, which is the one to lock.
    }
}

bool reads_locked_file(const FileLock& lock, std::FILE* stream) {
    if (!stream) return false;
    const std::optional<HandleFacts> held = facts_of(handle_of(lock.descriptor.fd));
    const std::optional<HandleFacts> read = facts_of(handle_of(::_fileno(stream)));
    return held && read && held->identity == read->identity;
}

bool lock_still_named(const FileLock& lock) {
    const std::optional<HandleFacts> held = facts_of(handle_of(lock.descriptor.fd));
    if (!held) return false;
    const std::optional<FileIdentity> named = entry_identity(lock.named, true);
    const std::optional<FileIdentity> placed = entry_identity(lock.place, false);
    return named && placed && *named == held->identity && *placed == held->identity;
}

}  // namespace kesto
