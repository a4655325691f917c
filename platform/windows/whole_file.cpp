/*
 * Replaces a file's contents as a whole: the bytes go to a scratch file beside the target, are
 * flushed and closed, and only then take the target's name. A failure before the rename leaves the
 * target as it was.
 */
#include "platform/whole_file.h"

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/unnamed_file.h"
#include "platform/windows/win32_text.h"

namespace kesto {

bool write_whole_file(const std::string& path, const uint8_t* bytes, size_t n) {
    // A fresh name of its own beside the target, renamed over it once every byte is on disk.
    std::string fresh;
    Descriptor file;
    for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt) {
        fresh = sibling_of(path, random_name_beside(name_of(path)));
        // Held from the making to the registration, so that no interrupt falls between them and
        // leaves a file nobody removes.
        const InterruptsHeld held;
        const HANDLE made = open_entry(win32_path(fresh), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
        // Only a name already taken is worth another draw; other errors end the attempts at once.
        if (made == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return fail_with_last_error();
        file = Descriptor(descriptor_for(made));
        if (file.fd >= 0) remove_on_interrupt(fresh);
    }
    if (file.fd < 0) return false;
    const bool written = write_whole(file.fd, bytes, n) && ::FlushFileBuffers(handle_of(file.fd)) &&
                         file.close_checked() &&
                         ::MoveFileExW(win32_path(fresh).c_str(), win32_path(path).c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    // A failed write or flush leaves the file open, so it is closed before the delete.
    file = Descriptor();
    if (!written) delete_file(fresh);
    forget_on_interrupt(fresh);
    return written;
}

}  // namespace kesto
