/*
 * Opens or makes an output folder and works on entries inside it by name. open_output_folder comes
 * first: its descriptor is what the other functions join names to, and its how field tells a
 * folder made here from one that stood already.
 */
#include "platform/new_files.h"

#include "platform/windows/win32_text.h"

namespace kesto {

OutputFolder open_output_folder(const std::string& path) {
    OutputFolder folder;
    const std::wstring wide = win32_path(path);
    bool created = false;
    if (::CreateDirectoryW(wide.c_str(), nullptr)) {
        created = true;
    } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
        fail_with_last_error();
        return folder;
    }
    folder.descriptor = Descriptor(descriptor_for(open_folder_handle(wide)));
    if (folder.descriptor.fd < 0) {
        // CreateDirectoryW reports ERROR_ALREADY_EXISTS for a plain file too, so such a path gets
        // this far; its attributes tell it from a folder that would not open.
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        folder.how = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
                         ? FolderOpening::not_a_folder
                         : FolderOpening::failed;
        return folder;
    }
    folder.how = created ? FolderOpening::created : FolderOpening::opened;
    return folder;
}

bool folder_entry_exists(const OutputFolder& folder, const std::string& name) {
    if (::GetFileAttributesW(path_in_folder(folder.descriptor.fd, name).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // Any error but a missing name, such as a denied access, counts as an entry, so a name is
    // called free only when the system says so.
    return ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

Descriptor create_new_file(const OutputFolder& folder, const std::string& name) {
    // CREATE_NEW refuses any entry of the name, a dangling link included.
    const HANDLE handle = open_entry(path_in_folder(folder.descriptor.fd, name), GENERIC_WRITE, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) fail_with_last_error();
    return Descriptor(descriptor_for(handle));
}

void remove_folder_entry(const OutputFolder& folder, const std::string& name) {
    ::DeleteFileW(path_in_folder(folder.descriptor.fd, name).c_str());
}

}  // namespace kesto
