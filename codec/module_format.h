// The member format: a level-1 LZH header whose time-and-date bytes carry the load address,
// followed by the member's data. What every reader and writer of members needs, and nothing of
// packing or unpacking.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesto {

// Byte offsets of the fields of a member header.
namespace member_offset {
inline constexpr size_t header_size = 0;
inline constexpr size_t header_sum = 1;
inline constexpr size_t method_id = 2;
inline constexpr size_t packed_size = 7;
inline constexpr size_t unpacked_size = 11;
inline constexpr size_t load_offset = 15;
inline constexpr size_t load_segment = 17;
inline constexpr size_t attribute = 19;
inline constexpr size_t header_level = 20;
inline constexpr size_t name_length = 21;
inline constexpr size_t name = 22;
}  // namespace member_offset

// The image walks read this many bytes of a header at a time.
inline constexpr size_t kHeaderWindow = 64;
// The fields up to the name length byte: what every reader needs to find in a header.
inline constexpr size_t kFixedHeaderBytes = 22;
// H of a member written here: the name plus the fixed fields around it.
inline constexpr size_t kHeaderSizeOverName = 25;
inline constexpr size_t kLongestName = 255 - kHeaderSizeOverName;
// The smallest H from which the unpacker can take its fields: the method, the sizes up to
// offset 14, and data_crc at H-3 behind them.
inline constexpr size_t kSmallestUnpackableHeader = 18;
// The byte that ends an archive where the next member's header_size would be.
inline constexpr uint8_t kMemberTerminator = 0;
inline constexpr uint8_t kMemberAttribute = 0x20;
inline constexpr uint8_t kMemberHeaderLevel = 1;
inline constexpr uint8_t kMemberOsId = 0x20;

// One member header with every field decoded.
struct ModuleHeader {
    uint8_t header_size = 0;
    uint8_t header_sum = 0;
    std::array<char, 5> method_id{};
    uint32_t packed_size = 0;
    uint32_t unpacked_size = 0;
    uint16_t load_offset = 0;
    uint16_t load_segment = 0;
    uint8_t attribute = kMemberAttribute;
    uint8_t header_level = kMemberHeaderLevel;
    uint8_t name_length = 0;
    std::string name;
    uint16_t data_crc = 0;
    uint8_t os_id = kMemberOsId;
    uint16_t extension_size = 0;
};

// Gives the header decoded from its bytes, or nothing when the H + 2 header bytes are not all there
// or H is too small to hold its name, CRC and trailing bytes.
std::optional<ModuleHeader> decode_module_header(const uint8_t* bytes, size_t available);

// Gives the H + 2 bytes of a member header with the fields' values, the name cut to 230 bytes;
// header_size, name_length and header_sum follow from the name and the other fields.
std::vector<uint8_t> encode_module_header(const ModuleHeader& fields);

// Gives the sum, modulo 256, of the h header bytes that follow the first two.
uint8_t header_sum(const uint8_t* header_bytes, size_t h);

// Puts the sum of the header's H bytes at offset 1, as needed after any change from offset 2 on.
void store_header_sum(uint8_t* header);

// Whether the bytes at offsets 2 to 4 read "-lh": the header of a member.
bool is_member(const uint8_t* header, size_t available);

// Gives the bytes a member occupies in an image's chain: its header, its data and one terminator
// byte, counted without a 32-bit wrap so that a walk that steps by it always moves forward.
uint64_t member_extent(const uint8_t* header);

// Gives the stored name as text: name_length bytes from offset 22, cut at a zero byte and
// at the end of the available bytes.
std::string_view stored_name(const uint8_t* header, size_t available);

struct LoadAddress {
    uint16_t segment = 0;
    uint16_t offset = 0;
};

// Gives the segment and offset that a load address text such as "4001:0" names.
LoadAddress parse_load_address(std::string_view text);

// Gives the packed size in tenths of a percent of the unpacked size, to the nearest unit.
uint32_t compression_ratio(uint32_t packed, uint32_t unpacked);

}  // namespace kesto
