/*
 * Offers positioned access to stdio streams, splits paths into folder and name, and moves files.
 * read_at, write_at and copy_range go through seek_to first and leave the stream wherever their
 * transfer ended, while file_length puts the position back. The path functions cut at the one
 * index that name_start finds, so the folder and the name taken from one path fit together.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "platform/path_syntax.h"

namespace kesto {

bool close_checked(FileHandle file) {
    if (!file) return true;
    // release keeps the deleter from closing the stream a second time; fclose flushes buffered
    // bytes, so a failed write may show only here.
    return std::fclose(file.release()) == 0;
}

bool seek_to(std::FILE* file, int64_t offset) {
    // fseek takes a long, which has 32 bits on some systems: a larger offset is refused rather
    // than cut short by the cast.
    return file && offset >= 0 && offset <= std::numeric_limits<long>::max() &&
           std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

bool copy_range(std::FILE* in, int64_t position, uint64_t length, std::FILE* out) {
    constexpr size_t kCopyChunk = 0x8000;
    if (!seek_to(in, position)) return false;
    // A length of 0x9000 takes two rounds, 0x8000 and then 0x1000 bytes; a length of 0 takes none.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(length, kCopyChunk)));
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, kCopyChunk));
        const size_t got = std::fread(chunk.data(), 1, want, in);
        if (got > 0 && std::fwrite(chunk.data(), 1, got, out) != got) return false;
        if (got < want) break;
        length -= got;
    }
    return true;
}

std::optional<int64_t> file_length(std::FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    if (end < 0) return std::nullopt;
    return end;
}

size_t read_at(std::FILE* file, int64_t offset, uint8_t* buffer, size_t n) {
    if (!seek_to(file, offset)) return 0;
    return std::fread(buffer, 1, n, file);
}

bool write_at(std::FILE* file, int64_t offset, const uint8_t* buffer, size_t n) {
    if (!seek_to(file, offset)) return false;
    return std::fwrite(buffer, 1, n, file) == n;
}

namespace {

// Gives the position just past the last separator, never inside the path's root.
size_t name_start(const std::string& path) {
    const size_t root = path_root_length(path);
    size_t start = path.size();
    while (start > root && !is_path_separator(path[start - 1])) --start;
    return start;
}

}  // namespace

// With "/" as root, "/a/b" has start 3 and gives "/a"; "/a" has start 1, equal to the root, and
// gives "/".
std::string folder_of(const std::string& path) {
    const size_t start = name_start(path);
    const size_t root = path_root_length(path);
    if (start == 0) return ".";
    // A separator that follows the root belongs to the folder's name only when it is the root's own.
    return start == root ? path.substr(0, root) : path.substr(0, start - 1);
}

std::string name_of(const std::string& path) { return path.substr(name_start(path)); }

std::string sibling_of(const std::string& path, const std::string& name) { return path.substr(0, name_start(path)) + name; }

bool move_file(const std::string& from, const std::string& to) {
    // Cleared so that an EXDEV left by an earlier call cannot set off a copy.
    errno = 0;
    if (rename_file(from, to)) return true;
    // Only a move across file systems is worth a copy; any other refusal leaves both names alone.
    if (errno != EXDEV) return false;
    // The source is deleted only once the copy has succeeded.
    return copy_file(from, to) && delete_file(from);
}

}  // namespace kesto
