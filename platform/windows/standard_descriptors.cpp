/*
 * Opens NUL on any of descriptors 0 to 2 that has no handle, so that no file opened later takes a
 * standard stream's number.
 */
#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <io.h>

#include "platform/windows/win32_text.h"

namespace kesto {

bool occupy_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1 && ::_get_osfhandle(fd) != -2) continue;
        const HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
        const int opened = descriptor_for(null);
        if (opened < 0) return false;
        // A descriptor that gave -2 can still be taken: for fd 1, NUL may open as 3, is copied
        // onto 1, and 3 is closed.
        if (opened != fd && ::_dup2(opened, fd) != 0) return false;
        if (opened != fd) ::_close(opened);
    }
    return true;
}

}  // namespace kesto
