#include "platform/path_syntax.h"

namespace kesto {

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Gives the position after the next component and its separator, from `from` on.
size_t past_component(std::string_view path, size_t from) {
    while (from < path.size() && !is_path_separator(path[from])) ++from;
    return from < path.size() ? from + 1 : from;
}

}  // namespace

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

size_t path_root_length(std::string_view path) {
    // "\\?\C:\" and "\\.\C:\": the prefix, then the drive's root.
    if (path.size() >= 4 && is_path_separator(path[0]) && is_path_separator(path[1]) && (path[2] == '?' || path[2] == '.') &&
        is_path_separator(path[3])) {
        return 4 + path_root_length(path.substr(4));
    }
    // "\\server\share\": both names belong to the root.
    if (path.size() >= 2 && is_path_separator(path[0]) && is_path_separator(path[1])) {
        return past_component(path, past_component(path, 2));
    }
    if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
        return path.size() >= 3 && is_path_separator(path[2]) ? 3 : 2;
    }
    return !path.empty() && is_path_separator(path[0]) ? 1 : 0;
}

}  // namespace kesto
