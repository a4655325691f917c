#include "components/scratch_files.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "platform/files.h"

namespace kesto {

namespace {

constexpr size_t kCopyChunk = 0x8000;

// Copies up to length bytes from the current position of in to out; gives whether every byte read
// was written.
bool copy_bytes(std::FILE* in, std::FILE* out, uint64_t length) {
    std::vector<uint8_t> chunk(kCopyChunk);
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, kCopyChunk));
        const size_t got = std::fread(chunk.data(), 1, want, in);
        if (got > 0 && std::fwrite(chunk.data(), 1, got, out) != got) return false;
        if (got < want) break;
        length -= got;
    }
    return true;
}

// Closes the file and gives whether everything written reached it.
bool close_written(FileHandle file) { return std::fclose(file.release()) == 0; }

}  // namespace

bool copy_stream_range_to_file(std::FILE* stream, int64_t position, uint64_t length, const std::string& path) {
    FileHandle out = create_file(path);
    if (!out) return false;
    const bool positioned = position >= 0 && position <= std::numeric_limits<long>::max() &&
                            std::fseek(stream, static_cast<long>(position), SEEK_SET) == 0;
    const bool copied = positioned && copy_bytes(stream, out.get(), length);
    return close_written(std::move(out)) && copied;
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
    const bool copied = copy_bytes(in.get(), out.get(), UINT64_MAX);
    if (!close_written(std::move(out)) || !copied) {
        delete_file(to);
        return false;
    }
    in.reset();
    return delete_file(from);
}

}  // namespace kesto
