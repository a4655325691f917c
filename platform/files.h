// Small file helpers: byte-exact openings, positioned reads and writes, copies,
// deletion and renaming of the scratch files in the current directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace kesto {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Gives the file opened for reading, bytes as they are, or null.
FileHandle open_for_reading(const std::string& path);
// Gives the file opened for reading, bytes as they are, when it is a regular file (or a link to
// one); null for a missing file and for a FIFO, a device or a folder, which are not opened: opening
// a FIFO waits for a writer, and a device's bytes may have no end.
FileHandle open_regular_for_reading(const std::string& path);
// Gives the file opened for reading and writing ("r+b"), or null.
FileHandle open_for_update(const std::string& path);
// Gives a new empty file (an existing one is truncated) opened for writing and reading, or null.
FileHandle create_file(const std::string& path);

// Closes the file; gives whether everything written to it reached the file. Closing no file
// gives true.
bool close_checked(FileHandle file);

// Moves the stream to offset from the start of the file; gives whether it could.
bool seek_to(std::FILE* file, int64_t offset);

// Copies up to length bytes of in, from position on, to the current position of out; the copy
// ends early at the end of in. Gives whether in could be positioned and every byte read was
// written.
bool copy_range(std::FILE* in, int64_t position, uint64_t length, std::FILE* out);

// Gives the length of an open file, or nothing when it cannot be told.
std::optional<int64_t> file_length(std::FILE* file);

// Reads up to n bytes at offset; gives the number read.
size_t read_at(std::FILE* file, int64_t offset, uint8_t* buffer, size_t n);
// Writes n bytes at offset; gives whether all of them were written.
bool write_at(std::FILE* file, int64_t offset, const uint8_t* buffer, size_t n);

// Copies the whole file from into a fresh file beside to, which is then renamed to to: an existing
// file of that name is replaced, and a link standing there is replaced, never written through.
// Gives whether every byte reached it; a copy that falls short is removed again.
bool copy_file(const std::string& from, const std::string& to);

// Gives the folder part of a path ("." for a bare name).
std::string folder_of(const std::string& path);
// Gives the last component of a path.
std::string name_of(const std::string& path);
// Gives the path of a file named name beside the file at path.
std::string sibling_of(const std::string& path, const std::string& name);

// Whether a file of that name exists.
bool file_exists(const std::string& path);
// Whether anything bears that name: a file, a folder, or a link, wherever it points.
bool name_taken(const std::string& path);
// Deletes the file; gives whether it was deleted.
bool delete_file(const std::string& path);
// Renames the file; gives whether it worked.
bool rename_file(const std::string& from, const std::string& to);

// Gives the file from moved to the name to, replacing a file of that name; where the two names
// lie on different file systems the bytes are copied and from deleted afterwards. Gives whether
// the file now bears the name to; on failure from is kept as it was.
bool move_file(const std::string& from, const std::string& to);

}  // namespace kesto
