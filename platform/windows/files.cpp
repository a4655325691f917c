/*
 * Opens, copies, renames and deletes files by path, turning each path into the system's wide form
 * first. Streams are made from handles opened here, so that sharing and access are chosen by this
 * code and not by the C runtime. A copy is built under a scratch name beside its target and takes
 * the target's name only once it is complete and closed.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstdint>

#include "platform/interrupts.h"
#include "platform/unnamed_file.h"
#include "platform/windows/win32_text.h"

namespace kesto {

namespace {

// Opens the file at path, links followed, as a stream of the given mode.
FileHandle open_stream(const std::string& path, DWORD access, DWORD disposition, const char* mode) {
    const HANDLE handle = ::CreateFileW(win32_path(path).c_str(), access, kShareAll, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail_with_last_error();
        return nullptr;
    }
    return FileHandle(stream_for(handle, mode));
}

}  // namespace

FileHandle open_for_reading(const std::string& path) { return open_stream(path, GENERIC_READ, OPEN_EXISTING, "rb"); }

FileHandle open_regular_for_reading(const std::string& path) {
    // Without backup semantics a folder would fail to open as access denied; with them it opens
    // and can be refused below as EISDIR.
    const HANDLE handle = ::CreateFileW(win32_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail_with_last_error();
        return nullptr;
    }
    // A folder, a pipe or a device is not read: a device's bytes may have no end.
    const std::optional<HandleFacts> facts = facts_of(handle);
    if (::GetFileType(handle) != FILE_TYPE_DISK || !facts || facts->folder()) {
        errno = facts && facts->folder() ? EISDIR : EINVAL;
        ::CloseHandle(handle);
        return nullptr;
    }
    return FileHandle(stream_for(handle, "rb"));
}

FileHandle open_for_update(const std::string& path) {
    return open_stream(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, "r+b");
}

// An existing file is emptied at once, before anything is written.
FileHandle create_file(const std::string& path) {
    return open_stream(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, "w+b");
}

bool copy_file(const std::string& from, const std::string& to) {
    FileHandle in = open_for_reading(from);
    if (!in) return false;
    std::string fresh;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        fresh = sibling_of(to, random_name_beside(name_of(to)));
        // Held from before the file is made until its name is registered, so an interruption
        // cannot fall between the two; released at the end of each attempt.
        const InterruptsHeld held;
        handle = open_entry(win32_path(fresh), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
        if (handle != INVALID_HANDLE_VALUE) remove_on_interrupt(fresh);
        // Only a name already taken is worth another draw; any other error would meet the next
        // name as well.
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return fail_with_last_error();
    }
    if (handle == INVALID_HANDLE_VALUE) return fail_with_last_error();
    FileHandle out(stream_for(handle, "wb"));
    const bool copied = out && copy_range(in.get(), 0, UINT64_MAX, out.get());
    // Closing comes first, even after a failed copy: it flushes the last buffered bytes, and an
    // error there keeps the rename from happening.
    const bool named = close_checked(std::move(out)) && copied && rename_file(fresh, to);
    if (!named) delete_file(fresh);
    // The name stays registered until the rename or deletion is done, so an interruption before
    // then still finds it.
    forget_on_interrupt(fresh);
    return named;
}

// Tells whether the file can be opened for reading: a folder, or a file whose reading is denied,
// gives false, though name_taken gives true for both.
bool file_exists(const std::string& path) { return open_for_reading(path) != nullptr; }

bool name_taken(const std::string& path) {
    if (::GetFileAttributesW(win32_path(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = ::GetLastError();
    // Only a missing file or folder proves the name free; any other error, such as denied access,
    // counts as taken.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool delete_file(const std::string& path) {
    return ::DeleteFileW(win32_path(path).c_str()) != 0 || fail_with_last_error();
}

bool rename_file(const std::string& from, const std::string& to) {
    // As everywhere else, a file standing under the new name is replaced.
    return ::MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0 ||
           fail_with_last_error();
}

}  // namespace kesto
