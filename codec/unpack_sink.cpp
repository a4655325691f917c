/*
 * Collects a member's unpacked bytes in memory or in a file. The unpacker opens the sink once the
 * header passes its checks, then hands over chunks in order until take gives false. A file sink
 * then needs finish, or discard for a refused member.
 */
#include "codec/unpack_sink.h"

#include "platform/work_files.h"

namespace kesto {

void MemorySink::open(const UnpackReport& member) {
    data.clear();
    data.reserve(member.unpacked_size);
}

bool MemorySink::take(const uint8_t* bytes, size_t n) {
    data.insert(data.end(), bytes, bytes + n);
    return true;
}

bool BoundedSink::take(const uint8_t* bytes, size_t n) {
    if (n > left_) {
        // Emptying the shared budget refuses later, smaller chunks too: with 100 left, a chunk of
        // 150 stops this unpacking, and a following one of 50 is also turned away.
        left_ = 0;
        return false;
    }
    left_ -= n;
    return inner_.take(bytes, n);
}

void FileSink::open(const UnpackReport&) {
    if (file_) return;
    file_ = create_();
    if (!file_) fatal_error(std::string("Can't create ") + work_file::kUnpacked);
}

bool FileSink::take(const uint8_t* bytes, size_t n) {
    if (std::fwrite(bytes, 1, n, file_.get()) != n) fatal_error("Unable to write");
    return true;
}

void FileSink::discard() {
    if (!file_) return;
    file_.reset();
    remove_();
}

void FileSink::finish() {
    // Buffered bytes that cannot be written show up only when the file is closed.
    if (!close_checked(std::move(file_))) fatal_error("Unable to write");
}

MemoryUnpack unpack_member_in_memory(Codec& codec, const uint8_t* member, size_t available,
                                     std::vector<uint8_t> spare) {
    MemorySink sink(std::move(spare));
    MemoryUnpack result;
    static_cast<UnpackReport&>(result) = unpack_member(codec, member, available, sink);
    if (result.fault == MemberFault::bad_table) {
        result.decoded_before_fault = std::move(sink.data);
    } else if (result.ok()) {
        // A CRC mismatch sets no fault, so the data is handed over even then; crc_matches tells.
        result.data = std::move(sink.data);
    }
    return result;
}

}  // namespace kesto
