// Unpacking the first member of a module file into "original.tmp".
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "codec/crc16.h"
#include "codec/lh5_decoder.h"
#include "codec/little_endian.h"
#include "codec/module_header.h"

namespace kesto {

namespace {

inline constexpr const char* kUnpackedFileName = "original.tmp";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The member header as read: offsets 0 to H+1, and the data CRC it carries (kept, not checked).
struct MemberHeaderCopy {
    std::array<uint8_t, 2 + 255> bytes{};
    uint16_t data_crc = 0;
};

// Gives whether the file holds a member, after reading its header and taking the counters from it.
bool read_module_header(Codec& codec, std::FILE* in, const std::string& module_file_name,
                        MemberHeaderCopy& header) {
    const int first = std::fgetc(in);
    if (first == EOF || first == kMemberTerminator) return false;
    const size_t h = static_cast<size_t>(first);
    header.bytes[member_offset::header_size] = static_cast<uint8_t>(h);
    if (std::fread(header.bytes.data() + 1, 1, h + 1, in) != h + 1) {
        fatal_error("Truncated header in " + module_file_name);
    }
    if (h < kSmallestUnpackableHeader) fatal_error("Header too short in " + module_file_name);
    if (header_sum(header.bytes.data() + 2, h) != header.bytes[member_offset::header_sum]) {
        fatal_error("Header sum error");
    }
    codec.packed_count = load_le32(header.bytes.data() + member_offset::packed_size);
    codec.unpacked_count = load_le32(header.bytes.data() + member_offset::unpacked_size);
    header.data_crc = load_le16(header.bytes.data() + h - 3);
    return true;
}

// Gives the method character of an accepted member ('0', '4' or '5'), or nothing for another method.
std::optional<char> accepted_method(const MemberHeaderCopy& header) {
    const char* method = reinterpret_cast<const char*>(header.bytes.data() + member_offset::method_id);
    const char m = method[3];
    const bool form = std::memcmp(method, "-lh", 3) == 0 && method[4] == '-';
    if (form && (m == '0' || m == '4' || m == '5')) return m;
    return std::nullopt;
}

// Writes the member's data, unpacked, to "original.tmp"; a refused method leaves it empty.
void extract_member(Codec& codec, std::FILE* in, const MemberHeaderCopy& header) {
    FileHandle out(std::fopen(kUnpackedFileName, "wb"));
    if (!out) fatal_error(std::string("Can't create ") + kUnpackedFileName);

    const std::optional<char> method = accepted_method(header);
    if (!method) {
        const unsigned m = header.bytes[member_offset::method_id + 3];
        codec.output.to_stderr("Unknown method: " + std::to_string(m) + "\n");
    } else {
        codec.running_crc = 0;
        const bool stored = *method == '0';
        if (!stored) decoder_start(codec, in);
        // The member's reads feed neither the counters nor the CRC: only the written bytes do.
        while (codec.unpacked_count != 0) {
            const size_t n = std::min<size_t>(codec.unpacked_count, kDataBufferSize);
            if (stored) {
                if (std::fread(codec.data_buffer.data(), 1, n, in) != n) fatal_error("Can't read");
            } else {
                decode_chunk(codec, n, codec.data_buffer.data());
            }
            write_counted(codec, out.get(), codec.data_buffer.data(), n);
            codec.unpacked_count -= static_cast<uint32_t>(n);
        }
        if (!stored) codec.decoder->input = nullptr;
    }
    // Buffered bytes that cannot be written show up only when the file is closed.
    if (std::fclose(out.release()) != 0) fatal_error("Unable to write");
}

}  // namespace

void unpack_module(Codec& codec, const std::string& module_file_name) {
    FileHandle in(std::fopen(module_file_name.c_str(), "rb"));
    if (!in) fatal_error("Can't open " + module_file_name);
    codec.crc_table = make_crc16_table();
    MemberHeaderCopy header;
    if (!read_module_header(codec, in.get(), module_file_name, header)) {
        fatal_error("No member in " + module_file_name);
    }
    extract_member(codec, in.get(), header);
}

}  // namespace kesto
