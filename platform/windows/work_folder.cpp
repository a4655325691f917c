#include "platform/work_folder.h"

#include <cerrno>

#include "platform/files.h"
#include "platform/folder_files.h"
#include "platform/folder_removal.h"
#include "platform/interrupts.h"
#include "platform/random_source.h"
#include "platform/windows/win32_text.h"

namespace kesto {

namespace {

// Gives a fresh name of the work folder's pattern, its X drawn at random.
std::string fresh_folder_name() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = kWorkFolderPattern;
    unsigned char drawn[sizeof kWorkFolderPattern] = {};
    draw_random(drawn, sizeof drawn);
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == 'X') name[i] = kLetters[drawn[i] % (sizeof kLetters - 1)];
    }
    return name;
}

}  // namespace

void WorkFolder::make() {
    made_ = true;
    Descriptor current(descriptor_for(open_folder_handle(L".")));
    if (current.fd < 0) return;
    {
        // An interruption between the making and the registering would leave the folder behind.
        InterruptsHeld held;
        std::string name;
        bool created = false;
        for (int attempt = 0; attempt < 100 && !created; ++attempt) {
            name = fresh_folder_name();
            created = ::CreateDirectoryW(path_in_folder(current.fd, name).c_str(), nullptr) != 0;
            if (!created && ::GetLastError() != ERROR_ALREADY_EXISTS) return;
        }
        if (!created) return;
        // The name may have been given to something else since it was made: the folder opened
        // must be a folder, no junction or link. The opening keeps it from being renamed or removed.
        Descriptor folder(descriptor_for(open_folder_handle(path_in_folder(current.fd, name))));
        if (folder.fd < 0) return;
        const std::optional<HandleFacts> opened = facts_of(handle_of(folder.fd));
        const DWORD named = ::GetFileAttributesW(path_in_folder(current.fd, name).c_str());
        if (!opened || named == INVALID_FILE_ATTRIBUTES || (named & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return;
        remove_folder_on_interrupt(current.fd, name, folder.fd);
        current_ = std::move(current);
        folder_ = std::move(folder);
        name_ = std::move(name);
        identity_ = opened->identity;
    }
    remove_leftover_work_folders(current_.fd);
}

FileHandle WorkFolder::create(const std::string& name) {
    if (!made_) make();
    if (folder_.fd < 0) return nullptr;
    return create_in_folder(folder_.fd, name);
}

bool WorkFolder::is_work_file(const std::string& path, const std::string& name) const {
    if (folder_.fd < 0) return false;
    const std::optional<FileIdentity> named = file_identity(path);
    const HANDLE work = open_entry(path_in_folder(folder_.fd, name), FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    if (work == INVALID_HANDLE_VALUE) return false;
    const std::optional<HandleFacts> facts = facts_of(work);
    ::CloseHandle(work);
    return named && facts && *named == facts->identity;
}

// Without files that have no name, a file left behind is written in the folder like any other.
FileHandle WorkFolder::create_left_behind(const std::string& name) { return create(name); }

void WorkFolder::drop(const std::string& name) {
    if (folder_.fd >= 0) delete_in_folder(folder_.fd, name);
}

bool WorkFolder::move_out(const std::string& name, const std::string& target) {
    if (folder_.fd < 0) return false;
    errno = 0;
    if (rename_between_folders(folder_.fd, name, current_.fd, target)) return true;
    // Only a target on another volume is worth a copy.
    if (errno != EXDEV) return false;
    const std::optional<std::wstring> folder = path_of_handle(handle_of(folder_.fd));
    if (!folder || !copy_file(to_utf8(*folder + L"\\" + to_wide(name)), target)) return false;
    drop(name);
    return true;
}

void WorkFolder::leave_behind(const std::vector<std::string>& names, const ProtectedFiles& own_files) {
    if (folder_.fd < 0) return;
    for (const std::string& name : names) {
        if (!is_protected(own_files, name) && has(name)) rename_between_folders(folder_.fd, name, current_.fd, name);
    }
    remove_folder_entries(folder_.fd);
    forget_folder_on_interrupt(folder_.fd);
    // The run's own opening would keep the folder from going.
    folder_ = Descriptor();
    remove_folder_name(current_.fd, name_.c_str(), identity_);
    current_ = Descriptor();
}

}  // namespace kesto
