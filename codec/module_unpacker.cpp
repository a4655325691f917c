// Unpacking one member: from a module file into "original.tmp", or from bytes in memory into
// memory. Both check the header the same way and share the lh5 decoder.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "codec/counted_io.h"
#include "codec/crc16.h"
#include "codec/lh5_decoder.h"
#include "codec/little_endian.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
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

uint8_t method_byte(const uint8_t* header) { return header[member_offset::method_id + 3]; }

// Reads the member header at the start of the file and starts the codec on the member; ends the
// run when there is no sound header.
void read_module_header(Codec& codec, std::FILE* in, const std::string& module_file_name,
                        std::array<uint8_t, kLargestHeader>& header) {
    size_t available = 0;
    const int first = std::fgetc(in);
    if (first != EOF) {
        header[member_offset::header_size] = static_cast<uint8_t>(first);
        available = 1;
        if (first != kMemberTerminator) available += std::fread(header.data() + 1, 1, size_t(first) + 1, in);
    }
    switch (header_fault(header.data(), available)) {
        case MemberFault::none:
            break;
        case MemberFault::no_member:
            fatal_error("No member in " + name_of(module_file_name));
        case MemberFault::truncated_header:
            fatal_error("Truncated header in " + name_of(module_file_name));
        case MemberFault::header_too_short:
            fatal_error("Header too short in " + name_of(module_file_name));
        default:
            fatal_error("Header sum error");
    }
    begin_member(codec, load_le32(header.data() + member_offset::packed_size),
                 load_le32(header.data() + member_offset::unpacked_size));
}

// Gives the name by which a refused member is shown: its stored name, or the file's when it has none.
std::string member_name(const uint8_t* header, const std::string& module_file_name) {
    const std::string_view name = stored_name(header, size_t{header[member_offset::header_size]} + 2);
    return name.empty() ? module_file_name : std::string(name);
}

// Writes the unpacked bytes to out as the decoder gives them; stops at the first chunk whose codes
// needed bits past the member's packed data. There the stream reads zero bits, and an all-zero
// stream is a block of 65,536 literals that takes no input at all: such a member would fill its
// whole unpacked size, whatever it holds.
void decode_member(Codec& codec, std::FILE* in, std::FILE* out, const std::string& name) {
    const uint64_t packed_bits = uint64_t{codec.packed_count} * 8;
    decoder_start(codec, in);
    while (codec.unpacked_count != 0) {
        const size_t n = std::min<size_t>(codec.unpacked_count, kDataBufferSize);
        decode_chunk(codec, n, codec.data_buffer.data());
        if (consumed_bits(*codec.decoder) > packed_bits) {
            decoder_finish(codec);
            throw RefusedMemberError(damaged_member_text(name));
        }
        write_counted(codec, out, codec.data_buffer.data(), n);
        codec.unpacked_count -= static_cast<uint32_t>(n);
    }
    decoder_finish(codec);
}

// Writes the member's data, unpacked, to "original.tmp"; a refused method leaves it empty, a
// damaged member leaves none.
void extract_member(Codec& codec, std::FILE* in, const uint8_t* header, const std::string& name,
                    const std::string& unpacked_path) {
    FileHandle out(std::fopen(unpacked_path.c_str(), "wb"));
    if (!out) fatal_error(std::string("Can't create ") + work_file::kUnpacked);

    const std::optional<char> method = accepted_method(header);
    if (!method) {
        codec.output.to_stderr("Unknown method: " + std::to_string(unsigned{method_byte(header)}) + "\n");
    } else if (*method == '0') {
        // The member's reads feed neither the counters nor the CRC: only the written bytes do.
        while (codec.unpacked_count != 0) {
            const size_t n = std::min<size_t>(codec.unpacked_count, kDataBufferSize);
            if (std::fread(codec.data_buffer.data(), 1, n, in) != n) fatal_error("Can't read");
            write_counted(codec, out.get(), codec.data_buffer.data(), n);
            codec.unpacked_count -= static_cast<uint32_t>(n);
        }
    } else {
        try {
            decode_member(codec, in, out.get(), name);
        } catch (const RefusedMemberError&) {
            // The bytes written so far are no part of any component.
            out.reset();
            delete_file(unpacked_path);
            throw;
        }
    }
    // Buffered bytes that cannot be written show up only when the file is closed.
    if (!close_checked(std::move(out))) fatal_error("Unable to write");
}

// Decodes the packed data of the member in hand, handing over each chunk that the decoder's
// dictionary gives; notes whether the codes ran past the packed data, or that they hold a bad table.
void decode_in_chunks(Codec& codec, const uint8_t* packed, MemoryUnpack& result, const UnpackedChunks& take) {
    decoder_start_in_memory(codec, packed, result.packed_size);
    try {
        for (uint32_t left = result.unpacked_size; left != 0;) {
            const size_t n = std::min<size_t>(left, kDataBufferSize);
            decode_chunk(codec, n, codec.data_buffer.data());
            take(codec.data_buffer.data(), n);
            left -= static_cast<uint32_t>(n);
        }
    } catch (const CodecError&) {
        // The decoder's only fatal error is a set of code lengths that is no code.
        decoder_finish(codec);
        result.fault = MemberFault::bad_table;
        return;
    }
    result.read_past_packed_data = consumed_bits(*codec.decoder) > uint64_t{result.packed_size} * 8;
    result.size_matches = !result.read_past_packed_data;
    decoder_finish(codec);
}

// Checks the member's header and the room its data needs, and fills in the figures of the
// header; gives whether its data is to be unpacked.
bool start_memory_unpack(const uint8_t* member, size_t available, MemoryUnpack& result) {
    result.fault = header_fault(member, available);
    if (!result.ok()) return false;
    const size_t h = member[member_offset::header_size];
    result.method_byte = method_byte(member);
    result.packed_size = load_le32(member + member_offset::packed_size);
    result.unpacked_size = load_le32(member + member_offset::unpacked_size);
    result.stored_crc = load_le16(member + h - 3);
    const std::optional<char> method = accepted_method(member);
    if (!method) {
        result.fault = MemberFault::unknown_method;
        return false;
    }
    if (result.unpacked_size > kLargestMemoryUnpack) {
        result.fault = MemberFault::too_large;
        return false;
    }
    // Stored data is taken for its unpacked size, as the file unpacker reads it; packed data for
    // its packed size. Either must lie within the bytes given.
    const size_t room = available - (h + 2);
    if ((*method == '0' ? result.unpacked_size : result.packed_size) > room) {
        result.fault = MemberFault::truncated_data;
        return false;
    }
    return true;
}

// Unpacks the data of a member that start_memory_unpack accepted, a chunk at a time, and sums
// the CRC of what it hands over; a bad table ends it with the fault.
void unpack_data_in_chunks(Codec& codec, const uint8_t* member, MemoryUnpack& result, const UnpackedChunks& take) {
    const uint8_t* data = member + member[member_offset::header_size] + 2;
    begin_member(codec, result.packed_size, result.unpacked_size);
    codec.running_crc = 0;
    const UnpackedChunks summed = [&codec, &take](const uint8_t* bytes, size_t n) {
        codec.running_crc = crc16_update(codec.running_crc, bytes, n);
        take(bytes, n);
    };
    if (*accepted_method(member) == '0') {
        for (size_t at = 0; at < result.unpacked_size; at += kDataBufferSize) {
            summed(data + at, std::min<size_t>(result.unpacked_size - at, kDataBufferSize));
        }
        result.size_matches = result.packed_size == result.unpacked_size;
    } else {
        decode_in_chunks(codec, data, result, summed);
        if (!result.ok()) return;
    }
    codec.unpacked_count = 0;
    result.data_crc = codec.running_crc;
    result.crc_matches = result.data_crc == result.stored_crc;
}

}  // namespace

void unpack_module(Codec& codec, const std::string& module_file_name) {
    unpack_module(codec, module_file_name, sibling_of(module_file_name, work_file::kUnpacked));
}

void unpack_module(Codec& codec, const std::string& module_file_name, const std::string& unpacked_path) {
    FileHandle in = open_regular_for_reading(module_file_name);
    if (!in) fatal_error("Can't open " + name_of(module_file_name));
    std::array<uint8_t, kLargestHeader> header{};
    read_module_header(codec, in.get(), module_file_name, header);
    const std::string name = member_name(header.data(), name_of(module_file_name));
    // Refused before original.tmp is touched: the header alone tells.
    if (accepted_method(header.data()) && codec.unpacked_count > kLargestMemoryUnpack) {
        throw RefusedMemberError(oversized_member_text(name));
    }
    extract_member(codec, in.get(), header.data(), name, unpacked_path);
}

std::string damaged_member_text(const std::string& name) { return name + " is damaged: its data ends early."; }

std::string oversized_member_text(const std::string& name) {
    return name + " unpacks to more than " + std::to_string(kLargestMemoryUnpack >> 20) + " MB; refused.";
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
    }
    return "";
}

MemoryUnpack unpack_member_in_memory(Codec& codec, const uint8_t* member, size_t available,
                                     std::vector<uint8_t> spare) {
    MemoryUnpack result;
    if (!start_memory_unpack(member, available, result)) return result;
    spare.clear();
    result.data = std::move(spare);
    result.data.resize(result.unpacked_size);
    size_t done = 0;
    unpack_data_in_chunks(codec, member, result, [&result, &done](const uint8_t* bytes, size_t n) {
        std::memcpy(result.data.data() + done, bytes, n);
        done += n;
    });
    if (result.fault == MemberFault::bad_table) {
        result.data.resize(done);
        result.decoded_before_fault = std::move(result.data);
        result.data.clear();
    }
    return result;
}

MemoryUnpack unpack_member_in_chunks(Codec& codec, const uint8_t* member, size_t available,
                                     const UnpackedChunks& take) {
    MemoryUnpack result;
    if (start_memory_unpack(member, available, result)) unpack_data_in_chunks(codec, member, result, take);
    return result;
}

}  // namespace kesto
