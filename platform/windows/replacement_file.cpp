#include "platform/replacement_file.h"

#include <io.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/interrupts.h"
#include "platform/scratch_name.h"
#include "platform/windows/win32_text.h"

namespace kesto {

namespace {

// The attributes the copy takes over from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A rename that replaces a file other openings hold (with leave to delete it), where the system
// knows it: the layout and the values of the system's own, which older headers lack.
constexpr int kRenameInfoEx = 22;
constexpr DWORD kReplaceIfExists = 0x1;
constexpr DWORD kPosixSemantics = 0x2;
struct RenameInfoEx {
    DWORD flags;
    HANDLE root;
    DWORD name_bytes;
    WCHAR name[1];
};

std::wstring scratch_path(const Replacement& replacement) {
    return path_in_folder(replacement.folder.fd, replacement.scratch);
}

// Opens the fresh file a second time, with a position of its own.
Descriptor open_again(const Replacement& replacement) {
    return Descriptor(descriptor_for(open_entry(scratch_path(replacement), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING)));
}

// Makes the fresh file under a scratch name, with its two more openings; gives whether it is made,
// errno telling why not.
bool make_fresh_file(Replacement& replacement) {
    const bool named = claim_scratch_name(replacement, [&replacement](const std::string& name) {
        const HANDLE made = open_entry(path_in_folder(replacement.folder.fd, name), GENERIC_READ | GENERIC_WRITE | DELETE,
                                       CREATE_NEW);
        if (made == INVALID_HANDLE_VALUE) return fail_with_last_error();
        replacement.fresh = Descriptor(descriptor_for(made));
        return replacement.fresh.fd >= 0;
    });
    if (!named) return false;
    for (Descriptor& opening : replacement.openings) {
        opening = open_again(replacement);
        if (opening.fd < 0) return fail_with_last_error();
    }
    return true;
}

// Copies every byte of from into to.
bool copy_contents(int from, int to) {
    std::vector<char> chunk(1 << 16);
    for (int64_t at = 0;;) {
        const ssize_t got = pread_whole(from, chunk.data(), chunk.size(), at);
        if (got < 0) return false;
        if (got == 0) return true;
        if (!write_whole(to, chunk.data(), static_cast<size_t>(got))) return false;
        at += got;
    }
}

// Drops the unfinished copy and fills in why it failed, from errno.
void refuse(ReplacementStart& start, Replacement& unfinished, uint64_t size) {
    start.error = errno;
    start.refusal = refusal_for(start.error);
    const std::optional<std::wstring> folder = path_of_handle(handle_of(unfinished.folder.fd));
    abandon_replacement(unfinished);
    if (start.refusal != ReplacementRefusal::no_room) return;
    start.needed = static_cast<int64_t>(size);
    ULARGE_INTEGER available{};
    if (folder && ::GetDiskFreeSpaceExW(folder->c_str(), &available, nullptr, nullptr)) {
        start.available = static_cast<int64_t>(available.QuadPart);
    }
}

// Renames the fresh file over the target in one step where the system can: over a file that
// other openings hold (with leave to delete it), or over one that nobody holds.
bool replace_in_one_step(const Replacement& replacement, const std::wstring& target, const std::wstring& scratch) {
    const size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(RenameInfoEx) + name_bytes);
    auto* rename = reinterpret_cast<RenameInfoEx*>(buffer.data());
    rename->flags = kReplaceIfExists | kPosixSemantics;
    rename->root = nullptr;
    rename->name_bytes = static_cast<DWORD>(name_bytes);
    std::memcpy(rename->name, target.c_str(), name_bytes);
    if (::SetFileInformationByHandle(handle_of(replacement.fresh.fd), static_cast<FILE_INFO_BY_HANDLE_CLASS>(kRenameInfoEx),
                                     rename, static_cast<DWORD>(buffer.size()))) {
        return true;
    }
    return ::MoveFileExW(scratch.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Renames the fresh file over the target. Where the system refuses to replace a file that is held
// open (this run's lock holds it, and so does every run that waits for the lock), the target
// steps aside under a scratch name first, the fresh file takes the name, and the old file goes;
// should the second rename fail, the target gets its name back. No interruption comes between
// the two, and a power loss there leaves the old bytes whole under the scratch name.
bool rename_over_target(const Replacement& replacement) {
    const std::wstring target = path_in_folder(replacement.folder.fd, replacement.name);
    const std::wstring scratch = scratch_path(replacement);
    if (replace_in_one_step(replacement, target, scratch)) return true;
    const InterruptsHeld held;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring aside = path_in_folder(replacement.folder.fd, random_name_beside(replacement.name));
        if (!::MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
            if (::GetLastError() == ERROR_ALREADY_EXISTS || ::GetLastError() == ERROR_FILE_EXISTS) continue;
            return fail_with_last_error();
        }
        if (!::MoveFileExW(scratch.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            fail_with_last_error();
            ::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
            return false;
        }
        // Held open, the old file goes once the last opening closes.
        ::DeleteFileW(aside.c_str());
        return true;
    }
    return false;
}

}  // namespace

ReplacementStart begin_replacement(const FileLock& lock, FreshFileWay) {
    ReplacementStart start;
    const HANDLE held = handle_of(lock.descriptor.fd);
    const std::optional<HandleFacts> original = facts_of(held);
    if (!original || !is_regular_file(held)) return start;
    start.refusal = ReplacementRefusal::not_writable;
    // The fresh file could replace a file that its owner made read-only: refuse what may not be written.
    const std::wstring target = path_in_folder(lock.place.folder.fd, lock.place.name);
    if ((original->attributes & FILE_ATTRIBUTE_READONLY) != 0) return start;
    const HANDLE writable = open_entry(target, GENERIC_WRITE, OPEN_EXISTING);
    if (writable == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_ACCESS_DENIED) return start;
    } else {
        ::CloseHandle(writable);
    }

    Replacement made;
    made.name = lock.place.name;
    made.folder = Descriptor(::_dup(lock.place.folder.fd));
    if (made.folder.fd < 0 || !make_fresh_file(made) || !copy_contents(lock.descriptor.fd, made.fresh.fd)) {
        refuse(start, made, original->size);
        return start;
    }
    ::SetFileAttributesW(scratch_path(made).c_str(), original->attributes & kKeptAttributes);
    start.replacement = std::move(made);
    return start;
}

CommitOutcome commit_replacement(Replacement& replacement, const FileLock& lock) {
    if (!::FlushFileBuffers(handle_of(replacement.fresh.fd))) return CommitOutcome::failed;
    // The run read and changed the file that the lock holds: a name that now names another file
    // is left alone, and so is that file.
    if (!lock_still_named(lock)) return CommitOutcome::renamed_away;
    if (!rename_over_target(replacement)) return CommitOutcome::failed;
    forget_on_interrupt(replacement.folder.fd, replacement.scratch);
    replacement.scratch.clear();
    replacement.fresh = Descriptor();
    return CommitOutcome::replaced;
}

void abandon_replacement(Replacement& replacement) {
    replacement.fresh = Descriptor();
    for (Descriptor& opening : replacement.openings) opening = Descriptor();
    if (!replacement.scratch.empty()) {
        ::DeleteFileW(scratch_path(replacement).c_str());
        forget_on_interrupt(replacement.folder.fd, replacement.scratch);
        replacement.scratch.clear();
    }
}

}  // namespace kesto
