/*
 * Checks how module headers are built, read and summed, and the CRC-16 used for member data.
 * example_fields and kExampleHeader describe the same member, so encoder and decoder are each held
 * against fixed bytes and not only against each other. The later tests change a copy of those
 * bytes, or encode other names, to reach the limits of the name and the fields placed behind it.
 */
#include "codec/module_format.h"

#include <gtest/gtest.h>

#include "codec/crc16.h"
#include "codec/little_endian.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using test::Bytes;

// VGA.BIN at 4001:0, 0x8000 bytes unpacked, 0x4A31 packed, CRC 0x1234.
ModuleHeader example_fields() {
    // The attribute, header level and OS id are not set here, yet the expected bytes hold 0x20, 1
    // and 0x20 for them: they must come without the caller's help.
    ModuleHeader fields;
    fields.method_id = {'-', 'l', 'h', '5', '-'};
    fields.packed_size = 0x4A31;
    fields.unpacked_size = 0x8000;
    fields.load_offset = 0;
    fields.load_segment = 0x4001;
    fields.name = "VGA.BIN";
    fields.data_crc = 0x1234;
    return fields;
}

// 34 bytes in all: the size byte, 32, counts neither itself nor the sum byte after it.
const Bytes kExampleHeader = {0x20, 0x12, 0x2D, 0x6C, 0x68, 0x35, 0x2D, 0x31, 0x4A, 0x00, 0x00, 0x00,
                              0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40, 0x20, 0x01, 0x07, 0x56, 0x47,
                              0x41, 0x2E, 0x42, 0x49, 0x4E, 0x34, 0x12, 0x20, 0x00, 0x00};

TEST(ModuleHeader, BuildsTheExampleHeaderByteForByte) {
    const Bytes built = encode_module_header(example_fields());
    EXPECT_EQ(built, kExampleHeader);
    // The 32 bytes after the first two add up to 1298, or 0x512; the sum keeps the low byte, 0x12.
    EXPECT_EQ(header_sum(built.data() + 2, built[0]), 0x12);
}

TEST(ModuleHeader, CrcOfTheCheckString) {
    const std::string text = "123456789";
    // 0xBB3D is the usual check value of this CRC-16 with a start value of 0.
    EXPECT_EQ(crc16_update(0, reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0xBB3D);
    // Fed in two pieces, the accumulator carries over.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(crc16_update(crc16_update(0, bytes, 4), bytes + 4, 5), 0xBB3D);
}

TEST(ModuleHeader, CrcTableAndRunsOfAnyLength) {
    // From 0, one byte gives its table entry.
    const uint8_t one = 1;
    const uint8_t high = 128;
    EXPECT_EQ(crc16_update(0, &one, 1), 0xC0C1);
    // The single set bit of 128 reaches the low end at the eighth shift, so the result is the
    // reflected polynomial itself, 0xA001.
    EXPECT_EQ(crc16_update(0, &high, 1), 0xA001);
    // Long runs are taken eight bytes at a time; any split must give the byte-by-byte result.
    Bytes bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + i / 7);
    // A start value other than 0 shows that long runs take in the accumulator they are given.
    uint16_t byte_by_byte = 0x1D0F;
    for (uint8_t b : bytes) byte_by_byte = crc16_update(byte_by_byte, &b, 1);
    // Split 0 gives an empty head, 3 a head too short for a group of eight, 8 exactly one group, 9
    // one group and a byte, and 999 leaves a tail of one byte.
    for (size_t split : {size_t{0}, size_t{3}, size_t{8}, size_t{9}, size_t{500}, size_t{999}}) {
        const uint16_t head = crc16_update(0x1D0F, bytes.data(), split);
        EXPECT_EQ(crc16_update(head, bytes.data() + split, bytes.size() - split), byte_by_byte) << split;
    }
}

TEST(ModuleHeader, DecodesEveryFieldOfTheExample) {
    const auto header = decode_module_header(kExampleHeader.data(), kExampleHeader.size());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->header_size, 32);
    EXPECT_EQ(header->header_sum, 0x12);
    EXPECT_EQ(std::string(header->method_id.begin(), header->method_id.end()), "-lh5-");
    EXPECT_EQ(header->packed_size, 0x4A31u);
    EXPECT_EQ(header->unpacked_size, 0x8000u);
    EXPECT_EQ(header->load_offset, 0);
    EXPECT_EQ(header->load_segment, 0x4001);
    EXPECT_EQ(header->attribute, 0x20);
    EXPECT_EQ(header->header_level, 1);
    EXPECT_EQ(header->name_length, 7);
    EXPECT_EQ(header->name, "VGA.BIN");
    EXPECT_EQ(header->data_crc, 0x1234);
    EXPECT_EQ(header->os_id, 0x20);
    EXPECT_EQ(header->extension_size, 0);
    EXPECT_TRUE(is_member(kExampleHeader.data(), kExampleHeader.size()));
    // One byte more than header and data, the place where module_file puts the terminator: 34 +
    // 18993 + 1 = 19028.
    EXPECT_EQ(member_extent(kExampleHeader.data()), 32u + 3 + 0x4A31);
}

TEST(ModuleHeader, FixedBytesAndLoadAddressWhateverTheComponent) {
    // The shortest name, a short one and the longest that fits.
    for (const std::string& name : {std::string(), std::string("A"), std::string(230, 'x')}) {
        ModuleHeader fields;
        fields.method_id = {'-', 'l', 'h', '0', '-'};
        fields.load_segment = 0x7000;
        fields.name = name;
        const Bytes built = encode_module_header(fields);
        const size_t h = built[0];
        // A header without a name has size 25, so 230 characters bring the size byte to its limit
        // of 255.
        ASSERT_EQ(h, name.size() + 25);
        ASSERT_EQ(built.size(), h + 2);
        // These six bytes lie before the name, so their offsets are fixed. The last three bytes
        // lie behind it and are found from the end.
        EXPECT_EQ(Bytes(built.begin() + 15, built.begin() + 21), (Bytes{0x00, 0x00, 0x00, 0x70, 0x20, 0x01}));
        EXPECT_EQ(Bytes(built.end() - 3, built.end()), (Bytes{0x20, 0x00, 0x00}));
        EXPECT_EQ(stored_name(built.data(), built.size()), name);
    }
}

TEST(ModuleHeader, NameLongerThanTheHeaderCanHoldIsCut) {
    ModuleHeader fields;
    fields.name = std::string(300, 'n');
    const Bytes built = encode_module_header(fields);
    EXPECT_EQ(built[0], 255);
    EXPECT_EQ(built[member_offset::name_length], 230);
    EXPECT_EQ(decode_module_header(built.data(), built.size())->name, std::string(230, 'n'));
}

TEST(ModuleHeader, DataCrcIsFoundFromTheHeaderSize) {
    // A header with room between the name and data_crc: readers must not look behind the name.
    Bytes header = kExampleHeader;
    // The name starts at 22 and takes 7 bytes, so the two new bytes land right behind it and move
    // data_crc from 29 to 31. A reader that went on from the name would get 0xBBAA.
    header.insert(header.begin() + 29, {0xAA, 0xBB});
    header[0] = 34;
    store_header_sum(header.data());
    const auto decoded = decode_module_header(header.data(), header.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->data_crc, 0x1234);
    EXPECT_EQ(decoded->os_id, 0x20);
    EXPECT_EQ(header[1], header_sum(header.data() + 2, 34));
}

TEST(ModuleHeader, StoredNameNeverOverrunsTheBytesGiven) {
    Bytes header = kExampleHeader;
    // The length now claims 200 bytes, but only 12 remain from the start of the name.
    header[member_offset::name_length] = 200;
    // The name runs on to the end of the bytes given, cut at the first zero byte.
    EXPECT_EQ(stored_name(header.data(), header.size()), "VGA.BIN\x34\x12\x20");
    // 25 bytes given leave three for the name, which starts at 22.
    EXPECT_EQ(stored_name(header.data(), 25), "VGA");
    header[member_offset::name + 3] = 0;
    EXPECT_EQ(stored_name(header.data(), header.size()), "VGA");
    // The bytes given end before the name begins, so the result is empty.
    EXPECT_EQ(stored_name(header.data(), 10), "");
}

TEST(ModuleHeader, StoreHeaderSumFollowsAChangedLoadSegment) {
    Bytes header = kExampleHeader;
    store_le16(header.data() + member_offset::load_segment, 0x4081);
    store_header_sum(header.data());
    // Only the low byte of the segment changes, from 0x01 to 0x81, so the sum rises by 0x80 to
    // 0x92.
    EXPECT_EQ(header[1], static_cast<uint8_t>(0x12 + 0x81 - 0x01));
}

}  // namespace
}  // namespace kesto
