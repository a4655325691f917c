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

// Writes back what the journal kept, newest first, and empties it; gives whether every byte went back.
bool undo_journal(std::FILE* stream, ImageJournal& journal);

}  // namespace kesto
