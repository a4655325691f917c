#include "image/image_journal.h"

#include <algorithm>
#include <cstdint>

#include "platform/descriptor.h"
#include "platform/files.h"

namespace kesto {

namespace {

void write_through(std::FILE* stream, int64_t offset, const uint8_t* bytes, size_t n) {
    if (!write_at(stream, offset, bytes, n) || std::fflush(stream) != 0) {
        throw ImageWriteError("Can't write the image");
    }
}

}  // namespace

void journaled_write(std::FILE* stream, ImageJournal& journal, int64_t offset, const uint8_t* bytes, size_t n) {
    if (n == 0) return;
    if (journal.pristine >= 0) {
        journal.entries.push_back({offset, {}, n});
    } else {
        ImageJournal::Entry entry{offset, std::vector<uint8_t>(n)};
        const size_t kept = read_at(stream, offset, entry.old_bytes.data(), n);
        // Bytes past the end of the file had nothing to keep; undoing cannot shorten the file, so
        // the image operations never write there.
        entry.old_bytes.resize(kept);
        journal.entries.push_back(std::move(entry));
    }
    write_through(stream, offset, bytes, n);
}

namespace {

// Whether the file, read through reader, holds what the journal kept: over the span that the
// entries cover, the file's own bytes with every entry's kept bytes laid on them, newest first,
// so that where entries overlap the oldest one tells what was there before the turn.
bool holds_kept_bytes(std::FILE* reader, const ImageJournal& journal) {
    if (!reader) return false;
    int64_t from = INT64_MAX;
    int64_t to = 0;
    for (const ImageJournal::Entry& entry : journal.entries) {
        from = std::min(from, entry.offset);
        to = std::max(to, entry.offset + static_cast<int64_t>(entry.old_bytes.size()));
    }
    if (from >= to) return true;
    std::vector<uint8_t> found(static_cast<size_t>(to - from));
    if (read_at(reader, from, found.data(), found.size()) != found.size()) return false;
    std::vector<uint8_t> expected = found;
    for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
        std::copy(it->old_bytes.begin(), it->old_bytes.end(), expected.begin() + (it->offset - from));
    }
    return found == expected;
}

// Reads the bytes that the pristine file keeps for the journal's entries into the entries;
// gives whether it read them all.
bool read_pristine_bytes(ImageJournal& journal) {
    for (ImageJournal::Entry& entry : journal.entries) {
        if (entry.pristine_length == 0) continue;
        entry.old_bytes.resize(entry.pristine_length);
        const ssize_t got = pread_whole(journal.pristine, entry.old_bytes.data(), entry.old_bytes.size(), entry.offset);
        if (got < 0) return false;
        // As with bytes kept from the file itself: past its end there was nothing.
        entry.old_bytes.resize(static_cast<size_t>(got));
        entry.pristine_length = 0;
    }
    return true;
}

}  // namespace

bool undo_journal(std::FILE* stream, ImageJournal& journal, std::FILE* reader) {
    if (!read_pristine_bytes(journal)) {
        journal.entries.clear();
        return false;
    }
    bool all_back = true;
    for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
        all_back &= write_at(stream, it->offset, it->old_bytes.data(), it->old_bytes.size());
    }
    all_back &= std::fflush(stream) == 0;
    if (!all_back) all_back = holds_kept_bytes(reader, journal);
    journal.entries.clear();
    return all_back;
}

}  // namespace kesto
