/*
 * Tells from its attributes whether a path names a folder; an empty or unreadable path counts as
 * none.
 */
#include "platform/path_kind.h"

#include "platform/windows/win32_text.h"

namespace kesto {

bool is_folder(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(win32_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace kesto
