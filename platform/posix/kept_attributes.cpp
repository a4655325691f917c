#include "platform/kept_attributes.h"

#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace kesto {

namespace {

#ifdef __linux__
// Gives the names of the file's extended attributes; none where the file system keeps none.
std::optional<std::vector<std::string>> attribute_names(int fd) {
    std::vector<char> list;
    while (true) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>{};
            return std::nullopt;
        }
        if (size == 0) return std::vector<std::string>{};
        list.resize(static_cast<size_t>(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE) return std::nullopt;  // the list grew between the two calls: ask again
    }
    std::vector<std::string> names;
    for (size_t at = 0; at < list.size();) {
        const std::string name(list.data() + at);
        at += name.size() + 1;
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

// Copies one extended attribute; gives whether it was copied.
bool copy_attribute(int from, int to, const std::string& name) {
    std::vector<char> value;
    while (true) {
        const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<size_t>(size));
        const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE) return false;
    }
    return ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0;
}
#else
// The calls for extended attributes differ from system to system: elsewhere none are carried over,
// and none is reported lost.
std::optional<std::vector<std::string>> attribute_names(int) { return std::vector<std::string>{}; }
bool copy_attribute(int, int, const std::string&) { return true; }
#endif

}  // namespace

mode_t keep_attributes(int from, const struct stat& original, int to, LostAttributes& lost) {
    struct stat made {};
    if (::fstat(to, &made) != 0) made.st_uid = static_cast<uid_t>(-1);
    // The pair first; where only a privileged run may give the owner, a member of the group may
    // still give the group.
    if ((made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
        ::fchown(to, original.st_uid, original.st_gid) != 0) {
        lost.owner = made.st_uid != original.st_uid;
        lost.group = made.st_gid != original.st_gid && ::fchown(to, static_cast<uid_t>(-1), original.st_gid) != 0;
    }
    if (const auto names = attribute_names(from)) {
        for (const std::string& name : *names) {
            if (!copy_attribute(from, to, name)) lost.extended.push_back(name);
        }
    }
    // A set-ID bit would otherwise hand the rights of the run's own user or group to the file.
    mode_t mode = original.st_mode & 07777;
    if (lost.owner) mode &= ~static_cast<mode_t>(S_ISUID);
    if (lost.group) mode &= ~static_cast<mode_t>(S_ISGID);
    return mode;
}

}  // namespace kesto
