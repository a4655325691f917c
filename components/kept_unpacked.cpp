#include "components/kept_unpacked.h"

#include <algorithm>
#include <cstring>

#include "codec/little_endian.h"
#include "codec/module_format.h"
#include "platform/work_files.h"

namespace kesto {

namespace {

// The member header at most: the header_size and header_sum bytes and H bytes behind them.
constexpr size_t kLargestHeader = 2 + 255;

// Writes what is kept and closes the file, ignoring failures: for a turn that ends anyway.
void write_quietly(KeptUnpacked& kept) {
    if (!kept.file) return;
    // No null buffer goes to fwrite: an empty vector may have none.
    if (!kept.data.empty()) std::fwrite(kept.data.data(), 1, kept.data.size(), kept.file.get());
    kept.file.reset();
}

// Writes what is kept (the bytes that the file unpacker had written when it failed), then ends the
// run with the message.
[[noreturn]] void fail_keeping(KeptUnpacked& kept, const std::string& message) {
    write_quietly(kept);
    fatal_error(message);
}

// Creates "original.tmp" at the point where the file unpacker creates it: behind a sound header.
void create_kept_file(KeptUnpacked& kept) {
    if (kept.file) return;
    if (kept.work) kept.file = kept.work->create_left_behind(work_file::kUnpacked);
    if (!kept.file) {
        fatal_error(std::string("Can't create ") + work_file::kUnpacked);
    }
}

// Whether the header's method is one that the unpacker unpacks: "-lh0-", "-lh4-" or "-lh5-".
bool has_accepted_method(const uint8_t* header) {
    const uint8_t* method = header + member_offset::method_id;
    return std::memcmp(method, "-lh", 3) == 0 && method[4] == '-' &&
           (method[3] == '0' || method[3] == '4' || method[3] == '5');
}

// Reads into bytes (whose memory serves member after member) the bytes of the member at position
// that an unpacking reads: the header, and the data as far as the method takes them (stored data
// for its unpacked size, packed data for its packed size), no more than limit bytes and no further
// than the stream goes. Packed data that the stream lacks reads as 0xFF bytes, as the decoder
// reads it from a file that ends early. Data longer than an unpacking in memory takes are not
// read: the header alone tells so.
void read_member_bytes(std::FILE* stream, int64_t position, uint64_t limit, const uint8_t* header,
                       size_t header_bytes, std::vector<uint8_t>& bytes) {
    const uint64_t data_at = uint64_t{header[member_offset::header_size]} + 2;
    const bool stored = header[member_offset::method_id + 3] == '0';
    const uint64_t data_length =
        stored ? load_le32(header + member_offset::unpacked_size) : load_le32(header + member_offset::packed_size);
    if (data_length > kLargestMemoryUnpack) {
        bytes.assign(header, header + header_bytes);
        return;
    }
    const uint64_t data_end = data_at + data_length;
    bytes.resize(static_cast<size_t>(std::min(limit, data_end)));
    bytes.resize(read_at(stream, position, bytes.data(), bytes.size()));
    if (!stored && bytes.size() < data_end) bytes.resize(static_cast<size_t>(data_end), 0xFF);
}

}  // namespace

KeptUnpacked::~KeptUnpacked() { write_quietly(*this); }

void write_kept_unpacked(KeptUnpacked& kept) {
    if (!kept.file) return;
    // A write that fell short while the bytes went to the file as they unpacked left its mark on
    // the stream.
    const bool written =
        !std::ferror(kept.file.get()) &&
        (kept.data.empty() || std::fwrite(kept.data.data(), 1, kept.data.size(), kept.file.get()) == kept.data.size());
    if (!close_checked(std::move(kept.file)) || !written) fatal_error("Unable to write");
}

const std::vector<uint8_t>& unpack_kept(Codec& codec, KeptUnpacked& kept, std::FILE* stream, int64_t position,
                                        uint64_t limit, const std::string& name) {
    uint8_t header[kLargestHeader];
    const size_t header_bytes =
        read_at(stream, position, header, static_cast<size_t>(std::min<uint64_t>(limit, kLargestHeader)));
    // The header alone tells every fault that comes before the file unpacker creates its output.
    switch (unpack_member_in_memory(codec, header, header_bytes).fault) {
        case MemberFault::no_member:
            fail_keeping(kept, "No member in " + name);
        case MemberFault::truncated_header:
            fail_keeping(kept, "Truncated header in " + name);
        case MemberFault::header_too_short:
            fail_keeping(kept, "Header too short in " + name);
        case MemberFault::header_sum:
            fail_keeping(kept, "Header sum error");
        default:
            break;
    }
    // A member that claims more than a component may hold, or whose codes run on past its packed
    // data, is refused as the file unpacker refuses it, and leaves no "original.tmp" of its own.
    const std::string_view stored = stored_name(header, header_bytes);
    const std::string shown = stored.empty() ? name : std::string(stored);
    if (has_accepted_method(header) && load_le32(header + member_offset::unpacked_size) > kLargestMemoryUnpack) {
        throw RefusedMemberError(oversized_member_text(shown));
    }
    create_kept_file(kept);
    std::vector<uint8_t>& member = kept.member;
    read_member_bytes(stream, position, limit, header, header_bytes, member);
    // Whatever this unpacking gives replaces the data kept so far, so it may take over its memory;
    // or the bytes go to the file as they come, the bytes that a fault leaves included.
    MemoryUnpack unpacked =
        kept.write_as_unpacked
            ? unpack_member_in_chunks(codec, member.data(), member.size(),
                                      [&kept](const uint8_t* bytes, size_t n) {
                                          std::fwrite(bytes, 1, n, kept.file.get());
                                      })
            : unpack_member_in_memory(codec, member.data(), member.size(), std::move(kept.data));
    if (unpacked.read_past_packed_data && unpacked.fault == MemberFault::none) {
        kept.file.reset();
        if (kept.work) kept.work->drop(work_file::kUnpacked);
        throw RefusedMemberError(damaged_member_text(shown));
    }
    switch (unpacked.fault) {
        case MemberFault::none:
            kept.data = std::move(unpacked.data);
            break;
        case MemberFault::unknown_method:
            codec.output.to_stderr(member_fault_text(unpacked.fault, unpacked.method_byte) + "\n");
            kept.data.clear();
            break;
        case MemberFault::truncated_data: {
            // Stored data that ends early: the file unpacker wrote the whole chunks it could read.
            const size_t data_at = size_t{header[member_offset::header_size]} + 2;
            if (header[member_offset::method_id + 3] != '0' || member.size() < data_at) {
                kept.data.clear();
                break;
            }
            const size_t whole = (member.size() - data_at) / kDataBufferSize * kDataBufferSize;
            kept.data.assign(member.begin() + static_cast<std::ptrdiff_t>(data_at),
                             member.begin() + static_cast<std::ptrdiff_t>(data_at + whole));
            fail_keeping(kept, "Can't read");
        }
        case MemberFault::bad_table:
            // The whole chunks before it, which the file unpacker had written when it stopped;
            // written already where the bytes went to the file as they unpacked.
            kept.data = std::move(unpacked.decoded_before_fault);
            fail_keeping(kept, "Bad table");
        default:
            kept.data.clear();
            break;
    }
    return kept.data;
}

}  // namespace kesto
