// Every write to the image goes through the turn's journal, which keeps the bytes it replaced,
// so that a refused or broken turn can put the image back as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace kesto {

// A write to the image that did not go through (disk full, file-size limit...).
struct ImageWriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ImageJournal {
    struct Entry {
        int64_t offset;
        std::vector<uint8_t> old_bytes;
    };
    std::vector<Entry> entries;
};

// Writes n bytes at offset after keeping the bytes they replace; throws ImageWriteError when the
// write falls short.
void journaled_write(std::FILE* stream, ImageJournal& journal, int64_t offset, const uint8_t* bytes, size_t n);

// Moves bytes down the file by distance: span holds the file's bytes from offset on, and its bytes
// from distance on are written at offset. The span itself is what the journal keeps, so the bytes
// are read once; throws ImageWriteError when the write falls short.
void journaled_shift_down(std::FILE* stream, ImageJournal& journal, int64_t offset, std::vector<uint8_t> span,
                          size_t distance);

// Writes back what the journal kept, newest first, and empties it; gives whether the file holds
// the kept bytes again. When a write back fails, the file is read through reader (a handle of its
// own, which sees the file and not the stream's buffer): a write that failed where the turn's own
// write had failed too found the bytes unchanged, and that is no failure of the undo.
bool undo_journal(std::FILE* stream, ImageJournal& journal, std::FILE* reader);

}  // namespace kesto
