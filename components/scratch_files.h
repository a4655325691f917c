// Copies between the image and the scratch files in the current directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kesto {

// Copies length bytes of the stream from position into a new file at path (an existing one is
// replaced); the copy ends early at the end of the stream. Gives whether the file was created
// and every byte that was read went into it.
bool copy_stream_range_to_file(std::FILE* stream, int64_t position, uint64_t length, const std::string& path);

// Gives the file from moved to the name to, replacing a file of that name; where the two names
// lie on different file systems the bytes are copied and from deleted afterwards. Gives whether
// the file now bears the name to; on failure from is kept as it was.
bool move_file(const std::string& from, const std::string& to);

}  // namespace kesto
