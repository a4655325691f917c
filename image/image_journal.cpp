#include "image/image_journal.h"

#include "platform/files.h"

namespace kesto {

void journaled_write(std::FILE* stream, ImageJournal& journal, int64_t offset, const uint8_t* bytes, size_t n) {
    if (n == 0) return;
    ImageJournal::Entry entry{offset, std::vector<uint8_t>(n)};
    const size_t kept = read_at(stream, offset, entry.old_bytes.data(), n);
    // Bytes past the end of the file had nothing to keep; undoing cannot shorten the file, so the
    // image operations never write there.
    entry.old_bytes.resize(kept);
    journal.entries.push_back(std::move(entry));
    if (!write_at(stream, offset, bytes, n) || std::fflush(stream) != 0) {
        throw ImageWriteError("Can't write the image");
    }
}

bool undo_journal(std::FILE* stream, ImageJournal& journal) {
    bool all_back = true;
    for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
        all_back &= write_at(stream, it->offset, it->old_bytes.data(), it->old_bytes.size());
    }
    all_back &= std::fflush(stream) == 0;
    journal.entries.clear();
    return all_back;
}

}  // namespace kesto
