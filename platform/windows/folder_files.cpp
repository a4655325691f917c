#include "platform/folder_files.h"

#include <cerrno>

#include "platform/windows/win32_text.h"

namespace kesto {

namespace {

// Gives a stream on the handle when it is an ordinary file; a reparse point standing under the
// name (a link, a junction), a folder or a device is closed and refused.
FileHandle regular_stream(HANDLE handle, const char* mode) {
    if (handle == INVALID_HANDLE_VALUE) {
        fail_with_last_error();
        return nullptr;
    }
    if (!is_regular_file(handle)) {
        ::CloseHandle(handle);
        errno = ELOOP;
        return nullptr;
    }
    return FileHandle(stream_for(handle, mode));
}

}  // namespace

FileHandle create_in_folder(int folder, const std::string& name, bool exclusive) {
    const HANDLE handle =
        open_entry(path_in_folder(folder, name), GENERIC_READ | GENERIC_WRITE, exclusive ? CREATE_NEW : OPEN_ALWAYS);
    // The existing file is emptied only once it is known to be no link.
    if (handle != INVALID_HANDLE_VALUE && !exclusive && is_regular_file(handle) && !::SetEndOfFile(handle)) {
        fail_with_last_error();
        ::CloseHandle(handle);
        return nullptr;
    }
    return regular_stream(handle, "w+b");
}

FileHandle open_in_folder(int folder, const std::string& name, bool for_update) {
    const DWORD access = for_update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    return regular_stream(open_entry(path_in_folder(folder, name), access, OPEN_EXISTING), for_update ? "r+b" : "rb");
}

bool regular_file_in_folder(int folder, const std::string& name) {
    const DWORD attributes = ::GetFileAttributesW(path_in_folder(folder, name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool delete_in_folder(int folder, const std::string& name) {
    return ::DeleteFileW(path_in_folder(folder, name).c_str()) != 0 || fail_with_last_error();
}

bool rename_between_folders(int from_folder, const std::string& from, int to_folder, const std::string& to) {
    return ::MoveFileExW(path_in_folder(from_folder, from).c_str(), path_in_folder(to_folder, to).c_str(),
                         MOVEFILE_REPLACE_EXISTING) != 0 ||
           fail_with_last_error();
}

}  // namespace kesto
