#include "platform/files.h"

#include <limits>

namespace kesto {

FileHandle open_for_reading(const std::string& path) { return FileHandle(std::fopen(path.c_str(), "rb")); }

FileHandle open_for_update(const std::string& path) { return FileHandle(std::fopen(path.c_str(), "r+b")); }

FileHandle create_file(const std::string& path) { return FileHandle(std::fopen(path.c_str(), "w+b")); }

std::optional<int64_t> file_length(std::FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    if (end < 0) return std::nullopt;
    return end;
}

size_t read_at(std::FILE* file, int64_t offset, uint8_t* buffer, size_t n) {
    if (!file || offset < 0 || offset > std::numeric_limits<long>::max() || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    return std::fread(buffer, 1, n, file);
}

bool write_at(std::FILE* file, int64_t offset, const uint8_t* buffer, size_t n) {
    if (!file || offset < 0 || offset > std::numeric_limits<long>::max() || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fwrite(buffer, 1, n, file) == n;
}

bool file_exists(const std::string& path) {
    FileHandle f(std::fopen(path.c_str(), "rb"));
    return f != nullptr;
}

bool delete_file(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool rename_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace kesto
