/*
 * Brings names and handles into the forms that Win32 calls and the C runtime take. A UTF-8 name
 * goes through to_wide, then win32_path or path_in_folder gives it a form that long paths survive;
 * once it is opened, descriptor_for or stream_for hands the handle to the C runtime.
 * path_in_folder also goes the other way, from a descriptor through its handle to the folder's
 * present path. No state is kept here between calls except the system's last error, which
 * fail_with_last_error turns into errno.
 */
#include "platform/windows/win32_text.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <vector>

#include "platform/folder_files.h"

namespace kesto {

namespace {

// The length from which a path needs the prefix: the old limit less room for a file name of 8.3
// that a folder's path must leave.
constexpr size_t kShortPathLimit = 248;

// Several system errors share one errno value. EXDEV stands alone because WorkFolder::move_out
// looks for it before it copies instead of renaming.
int errno_for(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_CANT_RESOLVE_FILENAME:
        case ERROR_CANT_ACCESS_FILE:
            return ELOOP;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        // Unlisted errors, 0 included, still give a nonzero errno.
        default:
            return EIO;
    }
}

bool starts_with_prefix(std::wstring_view path) { return path.substr(0, 4) == L"\\\\?\\"; }

// The kernel's own name of an open file, for systems whose resolution of a path stops at the old
// limit: "\??\C:\..." or "\Device\HarddiskVolume1\...", each made a path that Win32 calls take.
std::optional<std::wstring> object_path(HANDLE handle) {
    // Has the layout of the system's UNICODE_STRING: bytes counts bytes, not characters, and text
    // points at the characters.
    struct CountedText {
        USHORT bytes;
        USHORT capacity;
        PWSTR text;
    };
    using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    constexpr int kObjectNameInformation = 1;
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto query = ntdll ? reinterpret_cast<QueryObject>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryObject")))
                             : nullptr;
    if (!query) return std::nullopt;
    std::vector<char> buffer(sizeof(CountedText) + kLongestPath * sizeof(wchar_t));
    ULONG length = 0;
    // A status of 0 is success; any other, warnings included, gives no path.
    if (query(handle, kObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length) != 0) {
        return std::nullopt;
    }
    const auto* name = reinterpret_cast<const CountedText*>(buffer.data());
    // The length is passed explicitly since the text need not end in a null: 14 bytes are 7 units.
    const std::wstring_view path(name->text, name->bytes / sizeof(wchar_t));
    if (path.substr(0, 4) == L"\\??\\") return L"\\\\?\\" + std::wstring(path.substr(4));
    // GLOBALROOT leads to the root of the kernel's names, so "\Device\HarddiskVolume1\a" can
    // follow it unchanged.
    return L"\\\\?\\GLOBALROOT" + std::wstring(path);
}

}  // namespace

std::wstring to_wide(std::string_view text) {
    // The conversion call treats a size of 0 as an error, so empty text is answered here.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // The first call only counts the units. With the size given, no terminator is counted or
    // written.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::wstring win32_path(const std::string& path) {
    std::wstring wide = to_wide(path);
    // The length is counted in UTF-16 units, after the conversion: a path of 247 stays as it is,
    // even a relative one, and one of 248 is made absolute.
    if (wide.size() < kShortPathLimit || starts_with_prefix(wide)) return wide;
    return absolute_path(wide);
}

std::wstring absolute_path(const std::wstring& wide) {
    if (starts_with_prefix(wide)) return wide;
    // The prefix turns off the system's own reading of "/", "." and "..": the full path is made
    // first, which reads them.
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    // On success the length leaves out the terminator that needed includes, so it is smaller. It
    // can be larger if the current folder changed between the two calls; the path then goes back
    // as it came.
    if (length == 0 || length >= needed) return wide;
    full.resize(length);
    // Reading ".." or "." can bring a long path under the limit, and then it needs no prefix.
    if (full.size() < kShortPathLimit) return full;
    // The two leading backslashes of a network path are replaced: "\\server\share\a" becomes
    // "\\?\UNC\server\share\a".
    if (full.substr(0, 2) == L"\\\\") return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::optional<std::wstring> path_of_handle(HANDLE handle) {
    // A buffer too short gives the length needed on one system and a plain failure on another:
    // the longest path of all is the second try.
    for (const size_t size : {size_t{MAX_PATH}, kLongestPath}) {
        std::vector<wchar_t> path(size);
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // A length equal to or above the buffer's size is the size needed, not a path written.
        if (length > 0 && length < path.size()) return std::wstring(path.data(), length);
    }
    return object_path(handle);
}

std::wstring path_in_folder(int folder, const std::string& name) {
    std::wstring wide_name = to_wide(name);
    if (folder == kCurrentFolder) return win32_path(name);
    // Under the prefix "/" is no separator: the name's own are turned into the system's.
    for (wchar_t& c : wide_name) {
        if (c == L'/') c = L'\\';
    }
    const std::optional<std::wstring> base = path_of_handle(handle_of(folder));
    if (!base) return wide_name;
    std::wstring path = *base;
    // A drive's root already ends in a backslash, as in "\\?\C:\"; other folders need one added.
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path + wide_name;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

int descriptor_for(HANDLE handle) {
    // A failed opening passes straight through, so callers can nest the opening call in this one.
    if (handle == INVALID_HANDLE_VALUE) return -1;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    // Ownership passes in either case: after success the handle is closed through the descriptor,
    // after failure it is closed here.
    if (fd < 0) ::CloseHandle(handle);
    return fd;
}

bool fail_with_last_error() {
    // Call this right after the failing call, before another system call replaces the last error.
    errno = errno_for(::GetLastError());
    return false;
}

HANDLE open_entry(const wchar_t* path, DWORD access, DWORD disposition, DWORD share) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder as well as a file.
    return ::CreateFileW(path, access, share, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

HANDLE open_folder_handle(const std::wstring& path) {
    const HANDLE folder = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return folder;
    const std::optional<HandleFacts> facts = facts_of(folder);
    // The opening also succeeds on a plain file, so the kind is checked on the handle. The error
    // is set after CloseHandle, which could otherwise overwrite it.
    if (!facts || !facts->folder()) {
        ::CloseHandle(folder);
        ::SetLastError(ERROR_DIRECTORY);
        return INVALID_HANDLE_VALUE;
    }
    return folder;
}

std::optional<HandleFacts> facts_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    HandleFacts facts;
    facts.attributes = info.dwFileAttributes;
    // The high half is widened before the shift, which would overflow 32 bits: high 1 and low 2
    // give 0x100000002.
    facts.identity = FileIdentity{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    facts.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    facts.written = info.ftLastWriteTime;
    return facts;
}

std::FILE* stream_for(HANDLE handle, const char* mode) {
    const int fd = descriptor_for(handle);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::_fdopen(fd, mode);
    // The stream owns the descriptor only once it exists; until then closing the descriptor also
    // closes the handle.
    if (!stream) ::_close(fd);
    return stream;
}

bool is_regular_file(HANDLE handle) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
    const std::optional<HandleFacts> facts = facts_of(handle);
    // A link shows here only when the handle was opened without following it, as open_entry does.
    return facts && !facts->folder() && !facts->reparse_point();
}

}  // namespace kesto
