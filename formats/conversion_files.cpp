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

ConversionResult open_source(const ConversionFile& source, FileHandle& opened, std::FILE*& stream) {
    if (source.file) {
        stream = source.file;
        std::rewind(stream);
        return {};
    }
    errno = 0;
    opened = open_regular_for_reading(source.name);
    stream = opened.get();
    if (!opened) return refused("Can't open " + printable_path(source.name) + ": " + error_text(errno));
    return {};
}

ConversionResult source_read_failure(const std::string& source_name) {
    return refused("Can't read " + printable_path(source_name) + ": " + error_text(errno));
}

ConversionResult write_target(const ConversionFile& target, const std::vector<uint8_t>& bytes) {
    errno = 0;
    FileHandle created = target.file ? nullptr : create_file(target.name);
    std::FILE* stream = target.file ? target.file : created.get();
    if (!stream) return refused("Can't create " + printable_path(target.name) + ": " + error_text(errno));
    errno = 0;
    bool written = bytes.empty() || write_at(stream, 0, bytes.data(), bytes.size());
    written = written && std::fflush(stream) == 0;
    const int write_error = errno;
    created.reset();
    if (written) return {};
    // A partly written target must not be taken for a converted file; a target that is no
    // regular file (a device, a pipe) is not ours to delete.
    std::error_code ignored;
    if (!target.file && std::filesystem::is_regular_file(std::filesystem::symlink_status(target.name, ignored))) {
        delete_file(target.name);
    }
    return refused("Can't write " + printable_path(target.name) + ": " + error_text(write_error));
}

}  // namespace kesto
