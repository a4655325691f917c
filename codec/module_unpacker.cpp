// Unpacking one member: the one engine that checks the header, unpacks the data a chunk at a time
// into a sink, and reports what it found; and the one place where a fault gets its message.
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "codec/codec_state.h"
#include "codec/crc16.h"
#include "codec/lh5_decoder.h"
#include "codec/little_endian.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "codec/unpack_sink.h"
#include "platform/files.h"
#include "platform/work_files.h"

namespace kesto {

namespace {

// The largest member header: the header_size and header_sum bytes and H bytes behind them.
inline constexpr size_t kLargestHeader = 2 + 255;

// Gives what is wrong with the member header whose first available bytes are at hand, or none.
MemberFault header_fault(const uint8_t* header, size_t available) {
    if (available == 0 || header[member_offset::header_size] == kMemberTerminator) return MemberFault::no_member;
    const size_t h = header[member_offset::header_size];
    if (available < h + 2) return MemberFault::truncated_header;
    if (h < kSmallestUnpackableHeader) return MemberFault::header_too_short;
    if (header_sum(header + 2, h) != header[member_offset::header_sum]) return MemberFault::header_sum;
    return MemberFault::none;
}

// Gives the method character of an accepted member ('0', '4' or '5'), or nothing for another method.
std::optional<char> accepted_method(const uint8_t* header) {
    const char* method = reinterpret_cast<const char*>(header + member_offset::method_id);
    const char m = method[3];
    const bool form = std::memcmp(method, "-lh", 3) == 0 && method[4] == '-';
    if (form && (m == '0' || m == '4' || m == '5')) return m;
    return std::nullopt;
}

// Lets go of the member's input however the decoding ends, a sink's fatal error included.
struct DecoderInUse {
    CodecState& codec;
    ~DecoderInUse() { decoder_finish(codec); }
};

// Hands the sink what the stored data holds; stored data that the bytes cut short hands over its
// whole chunks first where the member is read as a file.
void copy_stored(const uint8_t* data, size_t room, UnpackReport& report,
                 const std::function<bool(const uint8_t*, size_t)>& hand) {
    for (size_t at = 0; at < report.unpacked_size; at += kDataBufferSize) {
        const size_t n = std::min<size_t>(report.unpacked_size - at, kDataBufferSize);
        if (at + n > room) {
            report.fault = MemberFault::truncated_data;
            return;
        }
        if (!hand(data + at, n)) return;
    }
    report.size_matches = report.packed_size == report.unpacked_size;
}

// Decodes the packed data, handing over each chunk that the decoder's dictionary gives; notes
// whether the codes ran past the packed data, or that they hold a bad table. Read as a file, the
// chunk whose codes ran past the packed data ends the decoding before it is handed over: there the
// stream reads zero bits, and an all-zero stream is a block of 65,536 literals that takes no input
// at all, so such a member would fill its whole unpacked size, whatever it holds.
void decode_packed(CodecState& codec, const uint8_t* packed, size_t room, UnpackReport& report, CutMember cut,
                   const std::function<bool(const uint8_t*, size_t)>& hand) {
    const uint64_t packed_bits = uint64_t{report.packed_size} * 8;
    decoder_start_in_memory(codec, packed, std::min<size_t>(room, report.packed_size));
    const DecoderInUse in_use{codec};
    for (uint32_t left = report.unpacked_size; left != 0;) {
        const size_t n = std::min<size_t>(left, kDataBufferSize);
        try {
            decode_chunk(codec, n, codec.data_buffer.data());
        } catch (const CodecError&) {
            // The decoder's only fatal error is a set of code lengths that is no code; a sink's
            // own errors are not caught here.
            report.fault = MemberFault::bad_table;
            return;
        }
        if (cut == CutMember::as_file && consumed_bits(*codec.decoder) > packed_bits) {
            report.read_past_packed_data = true;
            return;
        }
        if (!hand(codec.data_buffer.data(), n)) return;
        left -= static_cast<uint32_t>(n);
    }
    report.read_past_packed_data = consumed_bits(*codec.decoder) > packed_bits;
    report.size_matches = !report.read_past_packed_data;
}

// Fills in the figures of the header and gives whether the member's data is to be unpacked.
bool start_member(const uint8_t* member, size_t available, UnpackReport& report) {
    report.fault = header_fault(member, available);
    if (!report.ok()) return false;
    const size_t h = member[member_offset::header_size];
    report.method_byte = member[member_offset::method_id + 3];
    report.packed_size = load_le32(member + member_offset::packed_size);
    report.unpacked_size = load_le32(member + member_offset::unpacked_size);
    report.stored_crc = load_le16(member + h - 3);
    const std::optional<char> method = accepted_method(member);
    report.stored = method == '0';
    if (method && report.unpacked_size > kLargestMemoryUnpack) {
        report.fault = MemberFault::too_large;
        return false;
    }
    return true;
}

// Gives the name by which a refused member is shown: its stored name, or the file's when it has none.
std::string member_name(const uint8_t* member, size_t available, const std::string& file_name) {
    if (available == 0) return file_name;
    const size_t header_bytes = std::min<size_t>(available, size_t{member[member_offset::header_size]} + 2);
    const std::string_view name = stored_name(member, header_bytes);
    return name.empty() ? file_name : std::string(name);
}

// The messages of a member that is refused, with the name that says which member: its packed data
// ends before the member is whole (or the image ends inside it), or it is too large.
std::string damaged_member_text(const std::string& name) { return name + " is damaged: its data ends early."; }

std::string oversized_member_text(const std::string& name) {
    return name + " unpacks to more than " + std::to_string(kLargestMemoryUnpack >> 20) + " MB; refused.";
}

// Whether the fault refuses the member instead of ending the run.
bool refuses_member(const UnpackReport& report) {
    if (report.fault == MemberFault::none) return report.read_past_packed_data;
    return report.fault == MemberFault::too_large || (report.fault == MemberFault::truncated_data && !report.stored);
}

}  // namespace

UnpackReport unpack_member(Codec& face, const uint8_t* member, size_t available, UnpackSink& sink, CutMember cut) {
    CodecState& codec = state_of(face);
    UnpackReport report;
    if (!start_member(member, available, report)) return report;
    sink.open(report);
    const std::optional<char> method = accepted_method(member);
    if (!method) {
        report.fault = MemberFault::unknown_method;
        return report;
    }
    const size_t data_at = size_t{member[member_offset::header_size]} + 2;
    const size_t room = available - data_at;
    // Data that the bytes do not hold: a fault at once, unless the member is read as a file.
    if (cut == CutMember::fault && (report.stored ? report.unpacked_size : report.packed_size) > room) {
        report.fault = MemberFault::truncated_data;
        return report;
    }
    begin_member(codec, report.packed_size, report.unpacked_size);
    bool stopped = false;
    const auto hand = [&codec, &sink, &stopped](const uint8_t* bytes, size_t n) {
        codec.running_crc = crc16_update(codec.running_crc, bytes, n);
        codec.unpacked_count -= static_cast<uint32_t>(n);
        stopped = !sink.take(bytes, n);
        return !stopped;
    };
    if (report.stored) {
        copy_stored(member + data_at, room, report, hand);
    } else {
        decode_packed(codec, member + data_at, room, report, cut, hand);
    }
    if (stopped) report.fault = MemberFault::stopped;
    if (!report.ok() || (cut == CutMember::as_file && report.read_past_packed_data)) return report;
    report.data_crc = codec.running_crc;
    report.crc_matches = report.data_crc == report.stored_crc;
    return report;
}

void read_member_bytes(std::FILE* stream, int64_t position, uint64_t limit, std::vector<uint8_t>& bytes) {
    uint8_t header[kLargestHeader];
    const size_t header_bytes =
        read_at(stream, position, header, static_cast<size_t>(std::min<uint64_t>(limit, kLargestHeader)));
    bytes.assign(header, header + header_bytes);
    if (header_fault(header, header_bytes) != MemberFault::none) return;
    const uint64_t data_at = uint64_t{header[member_offset::header_size]} + 2;
    const bool stored = header[member_offset::method_id + 3] == '0';
    const uint64_t data_length = std::min<uint64_t>(
        stored ? load_le32(header + member_offset::unpacked_size) : load_le32(header + member_offset::packed_size),
        kLargestMemoryUnpack);
    const size_t total = static_cast<size_t>(std::min(limit, data_at + data_length));
    bytes.resize(total);
    if (total <= header_bytes) return;
    bytes.resize(header_bytes + read_at(stream, position + static_cast<int64_t>(header_bytes),
                                        bytes.data() + header_bytes, total - header_bytes));
}

void raise_unpack_fault(Codec& codec, const UnpackReport& report, const std::string& file_name,
                        const std::string& shown_name) {
    if (refuses_member(report)) {
        throw RefusedMemberError(report.fault == MemberFault::too_large ? oversized_member_text(shown_name)
                                                                        : damaged_member_text(shown_name));
    }
    switch (report.fault) {
        case MemberFault::none:
        case MemberFault::stopped:
        case MemberFault::too_large:
            return;
        case MemberFault::no_member:
        case MemberFault::truncated_header:
        case MemberFault::header_too_short:
            fatal_error(member_fault_text(report.fault, report.method_byte) + " in " + file_name);
        case MemberFault::unknown_method:
            state_of(codec).output.to_stderr(member_fault_text(report.fault, report.method_byte) + "\n");
            return;
        case MemberFault::truncated_data:
            fatal_error("Can't read");
        case MemberFault::header_sum:
        case MemberFault::bad_table:
            fatal_error(member_fault_text(report.fault, report.method_byte));
    }
}

UnpackReport unpack_as_file(Codec& codec, const uint8_t* member, size_t available, UnpackSink& sink,
                            const std::string& file_name) {
    const UnpackReport report = unpack_member(codec, member, available, sink, CutMember::as_file);
    if (refuses_member(report)) sink.discard();
    raise_unpack_fault(codec, report, file_name, member_name(member, available, file_name));
    return report;
}

std::string member_fault_text(MemberFault fault, uint8_t method) {
    switch (fault) {
        case MemberFault::none:
            return "";
        case MemberFault::no_member:
            return "No member";
        case MemberFault::truncated_header:
            return "Truncated header";
        case MemberFault::header_too_short:
            return "Header too short";
        case MemberFault::header_sum:
            return "Header sum error";
        case MemberFault::unknown_method:
            return "Unknown method: " + std::to_string(unsigned{method});
        case MemberFault::truncated_data:
            return "Truncated data";
        case MemberFault::too_large:
            return "Unpacked size over 16 MB";
        case MemberFault::bad_table:
            return "Bad table";
        case MemberFault::stopped:
            return "Stopped";
    }
    return "";
}

}  // namespace kesto
