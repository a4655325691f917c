/*
 * Converts member headers between their bytes and ModuleHeader, and answers smaller questions
 * about a header in place: whether it starts a member, how far the member reaches, what name it
 * stores. Decoding and encoding both find the trailing fields by counting from the header size H,
 * not from the name. The header sum covers those fields too, so it is computed last. The remaining
 * functions parse a load address and compute the packing ratio without touching a header.
 */
#include "codec/module_format.h"

#include <algorithm>
#include <cstring>

#include "codec/little_endian.h"

namespace kesto {

std::optional<ModuleHeader> decode_module_header(const uint8_t* bytes, size_t available) {
    if (available < kFixedHeaderBytes) return std::nullopt;
    ModuleHeader h;
    h.header_size = bytes[member_offset::header_size];
    // H leaves out its own byte and the sum byte. With a 10-byte name, H must be at least 35: the
    // CRC then sits at 32, the OS byte at 34 and the extension size at 35 and 36.
    const size_t total = size_t{h.header_size} + 2;
    h.name_length = bytes[member_offset::name_length];
    // The name, the CRC, the OS byte and the extension size must fit inside H.
    if (total > available || size_t{h.header_size} < size_t{h.name_length} + 25) return std::nullopt;
    h.header_sum = bytes[member_offset::header_sum];
    std::memcpy(h.method_id.data(), bytes + member_offset::method_id, 5);
    h.packed_size = load_le32(bytes + member_offset::packed_size);
    h.unpacked_size = load_le32(bytes + member_offset::unpacked_size);
    h.load_offset = load_le16(bytes + member_offset::load_offset);
    h.load_segment = load_le16(bytes + member_offset::load_segment);
    h.attribute = bytes[member_offset::attribute];
    h.header_level = bytes[member_offset::header_level];
    h.name.assign(reinterpret_cast<const char*>(bytes + member_offset::name), h.name_length);
    h.data_crc = load_le16(bytes + h.header_size - 3);
    h.os_id = bytes[h.header_size - 1];
    h.extension_size = load_le16(bytes + h.header_size);
    return h;
}

std::vector<uint8_t> encode_module_header(const ModuleHeader& fields) {
    // The cut to 230 bytes keeps H at 255 or less, the most its single byte can hold.
    const size_t n = std::min(fields.name.size(), kLongestName);
    const size_t h = n + kHeaderSizeOverName;
    std::vector<uint8_t> bytes(h + 2);
    uint8_t* p = bytes.data();
    p[member_offset::header_size] = static_cast<uint8_t>(h);
    std::memcpy(p + member_offset::method_id, fields.method_id.data(), fields.method_id.size());
    store_le32(p + member_offset::packed_size, fields.packed_size);
    store_le32(p + member_offset::unpacked_size, fields.unpacked_size);
    store_le16(p + member_offset::load_offset, fields.load_offset);
    store_le16(p + member_offset::load_segment, fields.load_segment);
    p[member_offset::attribute] = fields.attribute;
    p[member_offset::header_level] = fields.header_level;
    p[member_offset::name_length] = static_cast<uint8_t>(n);
    std::memcpy(p + member_offset::name, fields.name.data(), n);
    // data_crc, os_id and extension_size are placed from H, the way readers find them.
    store_le16(p + h - 3, fields.data_crc);
    p[h - 1] = fields.os_id;
    store_le16(p + h, fields.extension_size);
    // Needs header_size already in place, since the sum's length is read from there.
    store_header_sum(p);
    return bytes;
}

uint8_t header_sum(const uint8_t* header_bytes, size_t h) {
    unsigned sum = 0;
    for (size_t i = 0; i < h; ++i) sum += header_bytes[i];
    return static_cast<uint8_t>(sum);
}

void store_header_sum(uint8_t* header) {
    header[member_offset::header_sum] = header_sum(header + 2, header[member_offset::header_size]);
}

bool is_member(const uint8_t* header, size_t available) {
    return available >= 5 && header[2] == '-' && header[3] == 'l' && header[4] == 'h';
}

uint64_t member_extent(const uint8_t* header) {
    // The 3 is the size byte, the sum byte and the terminator: H 35 with 1000 packed bytes gives
    // 1038.
    return uint64_t{header[member_offset::header_size]} + 3 + load_le32(header + member_offset::packed_size);
}

std::string_view stored_name(const uint8_t* header, size_t available) {
    if (available <= member_offset::name) return {};
    const size_t room = available - member_offset::name;
    size_t length = std::min<size_t>(header[member_offset::name_length], room);
    const auto* start = header + member_offset::name;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(start, 0, length));
    if (zero) length = static_cast<size_t>(zero - start);
    // The view points into the caller's header bytes and is valid only as long as they are.
    return {reinterpret_cast<const char*>(start), length};
}

LoadAddress parse_load_address(std::string_view text) {
    uint16_t segment = 0;
    uint16_t value = 0;
    for (const char ch : text) {
        // What was gathered so far becomes the segment; without a colon the segment stays 0.
        if (ch == ':') {
            segment = value;
            value = 0;
            continue;
        }
        unsigned digit = 0;
        if (ch >= '0' && ch <= '9') digit = static_cast<unsigned>(ch - '0');
        else if (ch >= 'A' && ch <= 'F') digit = static_cast<unsigned>(ch - 'A' + 10);
        else if (ch >= 'a' && ch <= 'f') digit = static_cast<unsigned>(ch - 'a' + 10);
        // The cast keeps the last four digits: "12345" gives 0x2345.
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return LoadAddress{segment, value};
}

uint32_t compression_ratio(uint32_t packed, uint32_t unpacked) {
    constexpr uint32_t kLargestTimesTen = 429496729;
    uint32_t a = packed;
    uint32_t b = unpacked;
    // Each step scales a / b by ten, through b once a has no room left. For 500 of 1500, a becomes
    // 500000 and the result is 333, or 33.3%.
    for (int step = 0; step < 3; ++step) {
        if (a <= kLargestTimesTen) a *= 10;
        else b /= 10;
    }
    // Halving both keeps the quotient nearly unchanged and makes room for the rounding term b / 2.
    if (static_cast<uint64_t>(a) + b / 2 > UINT32_MAX) {
        a >>= 1;
        b >>= 1;
    }
    // Reached for an empty component, whose ratio is given as 0.
    if (b == 0) return 0;
    return (a + b / 2) / b;
}

}  // namespace kesto
