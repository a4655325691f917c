#include "platform/unnamed_file.h"

#include <cerrno>

namespace kesto {

// Windows gives a file a name when it makes it: every fresh file here has a scratch name of its
// own, registered for removal, and the callers take that way.
std::string UnnamedFile::path() const { return {}; }

std::optional<UnnamedFile> make_unnamed_file(const std::string&, mode_t) { return std::nullopt; }

bool link_unnamed_at(int, int, const std::string&) {
    errno = ENOSYS;
    return false;
}

bool name_unnamed_file(const UnnamedFile&, const std::string&) {
    errno = ENOSYS;
    return false;
}

}  // namespace kesto
