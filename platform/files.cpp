#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "platform/interrupts.h"
#include "platform/unnamed_file.h"

namespace kesto {

FileHandle open_for_reading(const std::string& path) { return FileHandle(std::fopen(path.c_str(), "rb")); }

FileHandle open_regular_for_reading(const std::string& path) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return nullptr;
    if (!S_ISREG(named.st_mode)) {
        errno = S_ISDIR(named.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    // The name may have been given to a FIFO since: an open that does not wait, and the test again
    // on what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    FileHandle file(::fdopen(fd, "rb"));
    if (!file) ::close(fd);
    return file;
}

FileHandle open_for_update(const std::string& path) { return FileHandle(std::fopen(path.c_str(), "r+b")); }

FileHandle create_file(const std::string& path) { return FileHandle(std::fopen(path.c_str(), "w+b")); }

bool close_checked(FileHandle file) {
    if (!file) return true;
    return std::fclose(file.release()) == 0;
}

bool seek_to(std::FILE* file, int64_t offset) {
    return file && offset >= 0 && offset <= std::numeric_limits<long>::max() &&
           std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

bool copy_range(std::FILE* in, int64_t position, uint64_t length, std::FILE* out) {
    constexpr size_t kCopyChunk = 0x8000;
    if (!seek_to(in, position)) return false;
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

bool copy_file(const std::string& from, const std::string& to) {
    FileHandle in = open_for_reading(from);
    if (!in) return false;
    std::string fresh = fresh_name_beside(to);
    const int fd = ::mkstemp(fresh.data());
    if (fd < 0) return false;
    remove_on_interrupt(fresh);
    // The copy gets the mode that a file created under the name would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    FileHandle out(::fdopen(fd, "wb"));
    if (!out) ::close(fd);
    const bool copied = out && ::fchmod(fd, 0666 & ~mask) == 0 && copy_range(in.get(), 0, UINT64_MAX, out.get());
    const bool named = close_checked(std::move(out)) && copied && rename_file(fresh, to);
    if (!named) delete_file(fresh);
    forget_on_interrupt(fresh);
    return named;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::string sibling_of(const std::string& path, const std::string& name) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

bool file_exists(const std::string& path) {
    FileHandle f(std::fopen(path.c_str(), "rb"));
    return f != nullptr;
}

bool name_taken(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

bool delete_file(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool rename_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool move_file(const std::string& from, const std::string& to) {
    errno = 0;
    if (rename_file(from, to)) return true;
    // Only a move across file systems is worth a copy; any other refusal leaves both names alone.
    if (errno != EXDEV) return false;
    return copy_file(from, to) && delete_file(from);
}

}  // namespace kesto
