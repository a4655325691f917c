#include "formats/conversion_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/console.h"


namespace kesto {

namespace {

// Gives the system's text for an error number, or a generic one when there is none.
std::string error_text(int error) {
    return error != 0 ? std::strerror(error) : "unknown error";
}

}  // namespace

std::string printable_path(const std::string& path) {
    std::string shown = path;
    std::replace_if(shown.begin(), shown.end(), is_control_byte, '?');
    return shown;
}

ConversionResult open_source(const std::string& source_path, FileHandle& source) {
    errno = 0;
    source = open_regular_for_reading(source_path);
    if (!source) return refused("Can't open " + printable_path(source_path) + ": " + error_text(errno));
    return {};
}

ConversionResult source_read_failure(const std::string& source_path) {
    return refused("Can't read " + printable_path(source_path) + ": " + error_text(errno));
}

ConversionResult write_target(const std::string& target_path, const std::vector<uint8_t>& bytes) {
    errno = 0;
    FileHandle target = create_file(target_path);
    if (!target) return refused("Can't create " + printable_path(target_path) + ": " + error_text(errno));
    errno = 0;
    bool written = bytes.empty() || write_at(target.get(), 0, bytes.data(), bytes.size());
    written = written && std::fflush(target.get()) == 0;
    const int write_error = errno;
    target.reset();
    if (written) return {};
    // A partly written target must not be taken for a converted file; a target that is no
    // regular file (a device, a pipe) is not ours to delete.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(target_path, ignored))) {
        delete_file(target_path);
    }
    return refused("Can't write " + printable_path(target_path) + ": " + error_text(write_error));
}

}  // namespace kesto
