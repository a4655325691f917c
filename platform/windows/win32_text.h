// The meeting of the tool's UTF-8 names with the system's UTF-16 ones, and of the C runtime's
// descriptors with the system's handles. Every Win32 call of the platform layer takes its names and
// handles from here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

namespace kesto {

// The longest path the system takes, in UTF-16 units, its terminator included.
inline constexpr size_t kLongestPath = 32768;

// Gives the UTF-8 text as UTF-16; a byte that is no UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view text);

// Gives the UTF-16 text as UTF-8.
std::string to_utf8(std::wstring_view text);

// Gives the path as a Win32 call takes it: a path too long for the old limit becomes absolute,
// with the "\\?\" prefix that lifts the limit.
std::wstring win32_path(const std::string& path);

// Gives the path made absolute, so that it names the same entry whatever the current folder.
std::wstring absolute_path(const std::wstring& path);

// Gives the path of the entry name in the folder open as the descriptor folder (kCurrentFolder:
// the current folder).
std::wstring path_in_folder(int folder, const std::string& name);

// Gives the path of the open file or folder, as the system resolves it now.
std::optional<std::wstring> path_of_handle(HANDLE handle);

// The system's handle behind a descriptor of the C runtime.
HANDLE handle_of(int fd);

// Gives a descriptor of the C runtime that owns the handle from now on, or -1 (and the handle
// closed) when there is none.
int descriptor_for(HANDLE handle);

// Sets errno to what the system's last error stands for, and gives false.
bool fail_with_last_error();

// The share mode of every opening: other openings may read, write, rename and delete, so that
// the run never stands in the way of its own replacement of a file.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the entry at path itself, a reparse point (a symbolic link, a junction) included, never
// what it points to.
HANDLE open_entry(const wchar_t* path, DWORD access, DWORD disposition, DWORD share = kShareAll);
inline HANDLE open_entry(const std::wstring& path, DWORD access, DWORD disposition, DWORD share = kShareAll) {
    return open_entry(path.c_str(), access, disposition, share);
}

// Opens the folder at path, links followed. The name stays the folder's while the opening lives:
// the folder may not be renamed or removed meanwhile.
HANDLE open_folder_handle(const std::wstring& path);

// What the system tells of an open file.
struct HandleFacts {
    DWORD attributes = 0;
    FileIdentity identity;
    uint64_t size = 0;
    FILETIME written{};

    bool folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool reparse_point() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
};
std::optional<HandleFacts> facts_of(HANDLE handle);

// Gives a stream of the C runtime on the handle, which it owns from now on; null (and the handle
// closed) when there is none.
std::FILE* stream_for(HANDLE handle, const char* mode);

// Whether the handle is an ordinary file on a disk: no folder, device, pipe or reparse point.
bool is_regular_file(HANDLE handle);

}  // namespace kesto
