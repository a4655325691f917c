#include "components/scratch_files.h"

#include <cerrno>
#include <cstdint>

#include "platform/files.h"

namespace kesto {

bool copy_stream_range_to_file(std::FILE* stream, int64_t position, uint64_t length, const std::string& path) {
    FileHandle out = create_file(path);
    if (!out) return false;
    const bool copied = copy_range(stream, position, length, out.get());
    return close_checked(std::move(out)) && copied;
}

bool move_file(const std::string& from, const std::string& to) {
    errno = 0;
    if (rename_file(from, to)) return true;
    // Only a move across file systems is worth a copy; any other refusal leaves both names alone.
    if (errno != EXDEV) return false;
    FileHandle in = open_for_reading(from);
    if (!in) return false;
    FileHandle out = create_file(to);
    if (!out) return false;
    const bool copied = copy_range(in.get(), 0, UINT64_MAX, out.get());
    if (!close_checked(std::move(out)) || !copied) {
        delete_file(to);
        return false;
    }
    in.reset();
    return delete_file(from);
}

}  // namespace kesto
