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
        std::vector<uint8_t> old_bytes;  // empty when the pristine file holds them
        size_t pristine_length = 0;      // how many of the bytes the pristine file holds
    };
    std::vector<Entry> entries;
    // A file that holds the image as it was when the turn began (the image itself, while the run
    // edits a copy of it that no turn has changed yet), or -1. While there is one, a write keeps
    // no bytes of its own: an undo takes them from that file, so that a turn that rewrites much
    // of the image holds none of it in memory.
    int pristine = -1;
};

// Writes n bytes at offset after keeping the bytes they replace; throws ImageWriteError when the
// write falls short.
void journaled_write(std::FILE* stream, ImageJournal& journal, int64_t offset, const uint8_t* bytes, size_t n);

// Writes back what the journal kept, newest first, and empties it; gives whether the file holds
// the kept bytes again. When a write back fails, the file is read through reader (a handle of its
// own, which sees the file and not the stream's buffer): a write that failed where the turn's own
// write had failed too found the bytes unchanged, and that is no failure of the undo.
bool undo_journal(std::FILE* stream, ImageJournal& journal, std::FILE* reader);

}  // namespace kesto
