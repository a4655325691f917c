#include "components/kept_unpacked.h"

#include "platform/work_files.h"

namespace kesto {

KeptUnpacked::~KeptUnpacked() {
    // Writes what is kept and closes the file, ignoring failures: for a turn that ends anyway.
    if (!file) return;
    // No null buffer goes to fwrite: an empty vector may have none.
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), file.get());
    file.reset();
}

void KeptUnpacked::open(const UnpackReport& unpacked) {
    // The file is created at the point where the file unpacker creates it: behind a sound header.
    if (!file && work) file = work->create_left_behind(work_file::kUnpacked);
    if (!file) fatal_error(std::string("Can't create ") + work_file::kUnpacked);
    // Whatever this unpacking gives replaces the data kept so far, so it takes over its memory.
    data.clear();
    data.reserve(unpacked.unpacked_size);
}

bool KeptUnpacked::take(const uint8_t* bytes, size_t n) {
    data.insert(data.end(), bytes, bytes + n);
    return true;
}

void KeptUnpacked::discard() {
    // A refused member leaves no "original.tmp" of its own.
    file.reset();
    if (work) work->drop(work_file::kUnpacked);
    data.clear();
}

void write_kept_unpacked(KeptUnpacked& kept) {
    if (!kept.file) return;
    const bool written =
        kept.data.empty() || std::fwrite(kept.data.data(), 1, kept.data.size(), kept.file.get()) == kept.data.size();
    if (!close_checked(std::move(kept.file)) || !written) fatal_error("Unable to write");
}

const std::vector<uint8_t>& unpack_kept(Codec& codec, KeptUnpacked& kept, std::FILE* stream, int64_t position,
                                        uint64_t limit, const std::string& name) {
    read_member_bytes(stream, position, limit, kept.member);
    unpack_as_file(codec, kept.member.data(), kept.member.size(), kept, name);
    return kept.data;
}

}  // namespace kesto
