#include "platform/folder_removal.h"

#include <string_view>

#include "platform/windows/entry_removal.h"
#include "platform/windows/win32_text.h"

namespace kesto {

namespace {

// A work folder left alone for longer than a day (in the system's 100 ns ticks) is a leftover.
constexpr uint64_t kLeftoverAge = 24ULL * 60 * 60 * 10'000'000;

// Whether the name has the shape that the work folder's pattern gives.
bool named_like_work_folder(std::wstring_view name) {
    const std::string_view pattern(kWorkFolderPattern);
    const size_t fixed = pattern.find('X');
    if (name.size() != pattern.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const wchar_t c = name[i];
        if (i < fixed) {
            if (c != static_cast<wchar_t>(pattern[i])) return false;
            continue;
        }
        const bool letter_or_digit = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
        if (!letter_or_digit) return false;
    }
    return true;
}

uint64_t ticks(FILETIME time) { return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

// Gives the path of the entry name in the folder, in the buffer; false when it does not fit.
bool join(wchar_t* buffer, const wchar_t* folder, const wchar_t* name) {
    const size_t folder_length = ::wcslen(folder), name_length = ::wcslen(name);
    if (folder_length + 1 + name_length >= kLongestPath) return false;
    ::wmemcpy(buffer, folder, folder_length);
    buffer[folder_length] = L'\\';
    ::wmemcpy(buffer + folder_length + 1, name, name_length + 1);
    return true;
}

}  // namespace

void remove_entries_at(const wchar_t* folder) {
    static wchar_t path[kLongestPath];
    WIN32_FIND_DATAW entry{};
    if (!join(path, folder, L"*")) return;
    const HANDLE listing = ::FindFirstFileW(path, &entry);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        if (!join(path, folder, entry.cFileName)) continue;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            ::DeleteFileW(path);
        } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            ::RemoveDirectoryW(path);
        }
    } while (::FindNextFileW(listing, &entry));
    ::FindClose(listing);
}

void remove_folder_at(const wchar_t* path, FileIdentity identity) {
    const HANDLE folder = open_entry(path, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    if (folder == INVALID_HANDLE_VALUE) return;
    const std::optional<HandleFacts> facts = facts_of(folder);
    if (facts && facts->folder() && !facts->reparse_point() && facts->identity == identity) {
        FILE_DISPOSITION_INFO removal{TRUE};
        ::SetFileInformationByHandle(folder, FileDispositionInfo, &removal, sizeof removal);
    }
    ::CloseHandle(folder);
}

void remove_folder_entries(int folder) {
    if (const std::optional<std::wstring> path = path_of_handle(handle_of(folder))) remove_entries_at(path->c_str());
}

void remove_folder_name(int parent, const char* name, FileIdentity identity) {
    remove_folder_at(path_in_folder(parent, name).c_str(), identity);
}

// A live run holds its work folder open without leave to remove it: nothing more to hold.
void hold_work_folder(int) {}

void remove_leftover_work_folders(int parent) {
    const std::optional<std::wstring> resolved = path_of_handle(handle_of(parent));
    if (!resolved) return;
    const std::wstring& folder = *resolved;
    FILETIME now_time{};
    ::GetSystemTimeAsFileTime(&now_time);
    const uint64_t now = ticks(now_time);
    WIN32_FIND_DATAW entry{};
    const HANDLE listing = ::FindFirstFileW((folder + L"\\.kesto-*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        const bool plain_folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                  (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (!plain_folder || !named_like_work_folder(entry.cFileName) || now - ticks(entry.ftLastWriteTime) <= kLeftoverAge) {
            continue;
        }
        // A live run's folder cannot be opened for removal, which is the test that it is no
        // leftover; the identity taken here is what the removal checks again.
        const std::wstring path = folder + L"\\" + entry.cFileName;
        const HANDLE leftover = open_entry(path, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (leftover == INVALID_HANDLE_VALUE) continue;
        const std::optional<HandleFacts> facts = facts_of(leftover);
        ::CloseHandle(leftover);
        if (!facts || !facts->folder() || facts->reparse_point()) continue;
        remove_entries_at(path.c_str());
        remove_folder_at(path.c_str(), facts->identity);
    } while (::FindNextFileW(listing, &entry));
    ::FindClose(listing);
}

}  // namespace kesto
