/*
 * Tests how the checksum of a BIOS image's area is placed and written. check_byte_offset turns
 * checksum_page and banked_layout into the offset of a check byte, and write_area_checksum stores
 * there the byte sum of the area in front of it, followed by a companion byte. Most tests build an
 * image, probe it for these fields, write the checksum and compare the whole file, so a stray
 * change anywhere shows. The others set the fields by hand to reach offsets where nothing may be
 * written.
 */
#include <gtest/gtest.h>

#include "image/image_probe.h"
#include "tests/support/image_builder.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using test::BootBlockPlan;
using test::Bytes;
using test::ImagePlan;

// Gives the probe of bytes written as "image.bin", with the handle and the stream closed again
// as the run closes them before the check bytes are written.
BiosImage probed(const Bytes& bytes) {
    test::write_file("image.bin", bytes);
    std::vector<uint8_t> work_buffer(kWorkBufferSize);
    BiosImage image;
    EXPECT_EQ(probe_image("image.bin", work_buffer, image), ProbeStatus::ok);
    image.image_handle.reset();
    image.image_stream.reset();
    return image;
}

TEST(AreaChecksum, CheckBytesSitAtTheEndOfTheLastPageOfABank) {
    struct Case {
        int32_t checksum_page;
        bool banked;
        int64_t offset;
    };
    // Unbanked, the offset is 0xFFE into the page itself: 0x6E000 gives 0x6EFFE. Banked, the page
    // first moves to the last one of its 64 KB bank: 0x6E000 becomes 0x6F000 and gives 0x6FFFE.
    // The negative page is 0xFFF61000 in two's complement and ends as 0xFFF6FFFE, which is
    // -0x90002.
    const Case cases[] = {
        {0x6E000, true, 0x6FFFE},
        {0x6E000, false, 0x6EFFE},
        {0x7F000, true, 0x7FFFE},
        {-0x9F000, true, -0x91000 + 0xFFE},  // bits above the page stay as they are
    };
    for (const Case& c : cases) {
        BiosImage image;
        image.checksum_page = c.checksum_page;
        image.banked_layout = c.banked;
        EXPECT_EQ(check_byte_offset(image), c.offset) << std::hex << c.checksum_page << " " << c.banked;
    }
}

TEST(AreaChecksum, SumAndCompanionOfTheExample) {
    test::ScratchDir dir;
    ImagePlan plan;
    plan.size = 0x40000;  // small image: the sum starts at the first byte of the file
    // In a file of 0x40000 bytes the upper window starts at 0x30000, so page word 0xE000 names
    // page 0x3E000 and the check byte lies at 0x3EFFE.
    plan.boot_block = BootBlockPlan{true, 0x100, 0xE000, 0x0000};
    constexpr uint32_t check = 0x3EFFE, filler = 0x20000;
    plan.raw = {{check, {0x10, 0x20}}, {filler, {0x00}}};
    Bytes bytes = test::build_image(plan);
    // The filler byte is still 0 while the sum is taken, so adding 0x06 minus that sum brings the
    // total to 0x06 modulo 256.
    bytes[filler] = static_cast<uint8_t>(0x06 - test::byte_sum(bytes, 0, check));
    ASSERT_EQ(test::byte_sum(bytes, 0, check), 0x06);

    const BiosImage image = probed(bytes);
    ASSERT_EQ(check_byte_offset(image), check);
    write_area_checksum(image);
    Bytes expected = bytes;
    expected[check] = 0x06;
    // The companion keeps its distance from the check byte: 0x20 - 0x10 before, 0x16 - 0x06 after.
    expected[check + 1] = 0x16;
    EXPECT_EQ(test::read_file("image.bin"), expected);
}

TEST(AreaChecksum, RewritesOnlyTheCheckBytesAndIsStableOnASecondRun) {
    test::ScratchDir dir;
    struct Case {
        const char* what;
        uint32_t size;
        uint16_t page_word;
        uint32_t system_bios_at;
        uint32_t check;
    };
    // Page word 0xE00E carries bank 0xE, which puts the page at 0x6E000 and the check byte at the
    // end of that bank. With 0xE000 the page is 0x7E000 in the last 64 KB, and the check byte
    // stays inside the page.
    const Case cases[] = {
        {"banked", 0x80000, 0xE00E, 0, 0x6FFFE},
        {"unbanked", 0x80000, 0xE000, 0, 0x7EFFE},
        // Bytes in front of the system BIOS module take no part in the sum.
        {"area behind the start of the file", 0x100000, 0xF000, 0x80000, 0xFFFFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePlan plan;
        plan.size = c.size;
        plan.boot_block->checksum_page_word = c.page_word;
        plan.system_bios_offset = c.system_bios_at;
        plan.modules = {test::stored_member(Bytes(0x1234, 0x3C), "PCI.ROM", 0x4086, 0)};
        plan.raw = {{c.check, {0x5A, 0xA7}}};
        if (c.system_bios_at > 0) plan.raw.push_back({c.system_bios_at / 2, {0x99}});
        const Bytes bytes = test::build_image(plan);
        const BiosImage image = probed(bytes);
        ASSERT_EQ(image.area_start, static_cast<int32_t>(c.system_bios_at));
        ASSERT_EQ(check_byte_offset(image), c.check);

        write_area_checksum(image);
        Bytes expected = bytes;
        test::apply_check_bytes(expected, c.system_bios_at, c.check);
        EXPECT_NE(expected, bytes);
        EXPECT_EQ(test::read_file("image.bin"), expected);
        // The sum stops in front of the check bytes, so the values just written do not feed into
        // the second run.
        write_area_checksum(image);
        EXPECT_EQ(test::read_file("image.bin"), expected) << "second run";
    }
}

TEST(AreaChecksum, WritesNothingWhenTheCheckBytesHaveNoPlace) {
    test::ScratchDir dir;
    ImagePlan plan;
    plan.size = 0x40000;
    const Bytes bytes = test::build_image(plan);
    struct Case {
        const char* what;
        int32_t area_start, checksum_page;
        bool banked;
    };
    // In a file of 0x40000 bytes the check byte would lie, in turn, at a negative offset, at
    // 0x30FFE below an area from 0x31000, at 0x30FFE where the area has no byte to sum yet, at
    // 0x3FFFF with its companion at 0x40000, and at 0x40FFE. The pair is written whole or not at
    // all.
    const Case cases[] = {
        {"bank before the start of the file", 0, -0x9F000, true},
        {"before the area", 0x31000, 0x30000, false},
        {"at the start of the area", 0x30FFE, 0x30000, false},
        {"companion past the end of the file", 0, 0x3F001, false},
        {"past the end of the file", 0, 0x40000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file("image.bin", bytes);
        BiosImage image;
        image.image_name = "image.bin";
        image.area_start = c.area_start;
        image.checksum_page = c.checksum_page;
        image.banked_layout = c.banked;
        write_area_checksum(image);
        EXPECT_EQ(test::read_file("image.bin"), bytes);
    }

    // The same through the probe: bank 1 of a 1 MB space lies before a 320 KB file.
    plan.size = 0x50000;
    // The page is 0x50000 - 15 * 0x10000 + 0x1000 = -0x9F000, the negative page of the first case
    // above.
    plan.boot_block->checksum_page_word = 0x1001;
    const Bytes banked = test::build_image(plan);
    const BiosImage image = probed(banked);
    ASSERT_TRUE(image.banked_layout);
    write_area_checksum(image);
    EXPECT_EQ(test::read_file("image.bin"), banked);

    BiosImage absent;
    absent.image_name = "absent.bin";
    absent.checksum_page = 0x1000;
    EXPECT_FALSE(write_area_checksum(absent)) << "an image that cannot be opened is a failure";
    // Opening the image for the update must not create it.
    EXPECT_FALSE(test::file_exists("absent.bin"));
}

}  // namespace
}  // namespace kesto
