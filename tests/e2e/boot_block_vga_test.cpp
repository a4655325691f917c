// /btvga end to end: the room behind the marker, its size test, the 0xFF padding, and the images
// that have no room.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

constexpr uint32_t kAreaBase = 0x60000;      // of a 512 KB image
constexpr uint32_t kRoomEnd = kAreaBase + 0x1E000;

// Gives a banked 512 KB test image plan (checksum-page word with a bank number).
ImagePlan banked_plan() {
    ImagePlan plan;
    plan.boot_block->checksum_page_word = 0xE00E;
    plan.boot_block->offset = 0xE800;  // behind the room, clear of its last record
    plan.modules = {stored_member(Bytes(0x40, 0x11), "OEM.BIN", 0x4012, 0)};
    return plan;
}

using BootBlockVga = E2eTest;

TEST_F(BootBlockVga, RoomOf0x1FF0BytesTakesFifteenBlocksAndPadsTheRest) {
    plan = banked_plan();
    const uint32_t marker_at = kAreaBase + 0x1C000;
    plan.raw.push_back({marker_at, boot_vga_marker()});
    plan.raw.push_back({marker_at + 16, Bytes(0x1FF0, 0x3C)});  // an older ROM's bytes
    const Bytes image = build_consistent_image(plan);

    write_file("big.rom", option_rom(16));
    const ImageRun refused = run_on_image(image, {"/btvga", "big.rom"});
    EXPECT_EQ(refused.result.out, "KESTO V6.06\nimage.bin have not enough space for adding ROM.\n\n");
    EXPECT_EQ(refused.image, image);

    const Bytes rom = option_rom(15, std::nullopt, 0x40);
    write_file("vga.rom", rom);
    const ImageRun added = run_on_image(image, {"/btvga", "vga.rom"});
    EXPECT_EQ(added.result.out, "KESTO V6.06\nAdding vga.rom into BootBlock ..... Success\n");
    Bytes expected = image;
    std::copy(rom.begin(), rom.end(), expected.begin() + marker_at + 16);
    std::fill(expected.begin() + marker_at + 16 + rom.size(), expected.begin() + kRoomEnd, 0xFF);
    EXPECT_EQ(kRoomEnd - (marker_at + 16 + rom.size()), 496u);
    EXPECT_EQ(differing_offsets(added.image, expected), std::vector<size_t>{});

    // The listing of the image now reports the ROM.
    const ImageRun listed = run_on_image(added.image, {"/d"});
    EXPECT_NE(listed.result.out.find("\n ****** On Board VGA ROM In BootBlock ******\n"), std::string::npos);
}

TEST_F(BootBlockVga, ListingAfterTheRomInTheSameRunLooksForTheBootBlockAgain) {
    plan = banked_plan();
    const uint32_t marker_at = kAreaBase + 0x1C000;
    plan.raw.push_back({marker_at, boot_vga_marker()});
    // The boot block stands in the room; the ROM written there keeps its micro code word but not
    // its signature.
    plan.boot_block->offset = 0xD000;
    plan.boot_block->microcode_word = 0xC005;  // bank 5, offset 0xC000
    plan.raw.push_back({0x5C000, microcode_unit(0x11, 0x0F29, 4)});
    const Bytes image = build_consistent_image(plan);
    Bytes rom = option_rom(9, std::nullopt, 0x40);
    const size_t boot_block_in_rom = kAreaBase + 0x1D000 - (marker_at + 16);
    const std::string broken = "*BBSX*";
    std::copy(broken.begin(), broken.end(), rom.begin() + static_cast<std::ptrdiff_t>(boot_block_in_rom));
    rom[boot_block_in_rom + 33] = 0x05;
    rom[boot_block_in_rom + 34] = 0xC0;
    write_file("vga.rom", rom);

    const std::string unit_cell = "SLOT2  11   0F29";
    EXPECT_NE(run_on_image(image, {"/d"}).result.out.find(unit_cell), std::string::npos);
    const ImageRun run = run_on_image(image, {"/btvga", "vga.rom", "/d"});
    EXPECT_NE(run.result.out.find("Micro Code Information"), std::string::npos) << run.result.out;
    EXPECT_EQ(run.result.out.find(unit_cell), std::string::npos) << "the boot block the probe found is gone";
}

TEST_F(BootBlockVga, ShortFilesAndZeroLengthAreFilledWithErasedBytes) {
    struct Case {
        uint8_t blocks;
        size_t file_length;
    };
    // A file shorter than its length byte says, a zero length byte, a file longer than it says.
    const std::vector<Case> cases = {{4, 700}, {0, 100}, {1, 2000}};
    for (const Case& c : cases) {
        plan = banked_plan();
        const uint32_t marker_at = kAreaBase + 0x10000;
        plan.raw.push_back({marker_at, boot_vga_marker()});
        plan.raw.push_back({marker_at + 16, Bytes(0x100, 0x3C)});
        const Bytes image = build_consistent_image(plan);
        const Bytes rom = option_rom(c.blocks, c.file_length);
        write_file("vga.rom", rom);
        const ImageRun run = run_on_image(image, {"/btvga", "vga.rom"});
        EXPECT_EQ(run.result.out, "KESTO V6.06\nAdding vga.rom into BootBlock ..... Success\n");
        Bytes expected = image;
        std::fill(expected.begin() + marker_at + 16, expected.begin() + kRoomEnd, 0xFF);
        const size_t copied = std::min<size_t>(c.file_length, size_t{c.blocks} * 512);
        std::copy(rom.begin(), rom.begin() + static_cast<std::ptrdiff_t>(copied), expected.begin() + marker_at + 16);
        EXPECT_EQ(differing_offsets(run.image, expected), std::vector<size_t>{}) << int{c.blocks};
    }
}

TEST_F(BootBlockVga, MarkerRulesAndTheRoomsLastRecord) {
    const Bytes rom = option_rom(1);
    write_file("vga.rom", rom);
    struct Case {
        uint32_t offset;  // from area_base
        Bytes record;
        std::string out;
    };
    const Bytes lower_case{'b', 't', 'B', 'k', 'V', 'g', 'a', 'R', 'o', 'm'};
    const std::string no_room = "KESTO V6.06\nWARNING: image.bin has no room for a boot-block VGA ROM.\n";
    const std::string no_space = "KESTO V6.06\nimage.bin have not enough space for adding ROM.\n\n";
    const std::vector<Case> cases = {
        {0x1000 + 8, boot_vga_marker(), no_room},  // not at a multiple of 16
        {0x1000, lower_case, no_room},             // other case
        {0x1E000, boot_vga_marker(), no_space},    // the last record: no room at all
        {0x1DFF0, boot_vga_marker(), no_space},    // a room of 0 bytes
        {0x1DFF0 - 0x200, boot_vga_marker(), "KESTO V6.06\nAdding vga.rom into BootBlock ..... Success\n"},
    };
    for (const Case& c : cases) {
        plan = banked_plan();
        plan.raw.push_back({kAreaBase + c.offset, c.record});
        const Bytes image = build_consistent_image(plan);
        const ImageRun run = run_on_image(image, {"/err", "/btvga", "vga.rom"});
        EXPECT_TRUE(run.result.out.starts_with(c.out)) << std::hex << c.offset << "\n" << run.result.out;
        if (c.out == no_room || c.out == no_space) {
            EXPECT_EQ(run.image, image);
            EXPECT_EQ(run.result.exit_code, 1) << std::hex << c.offset;
        } else {
            // One block exactly fills the room up to its end.
            Bytes expected = image;
            std::copy(rom.begin(), rom.end(), expected.begin() + kRoomEnd - rom.size());
            EXPECT_EQ(differing_offsets(run.image, expected), std::vector<size_t>{});
            EXPECT_EQ(run.result.exit_code, 0);
        }
    }
}

TEST_F(BootBlockVga, FilesThatAreNoVgaRomAndImagesWithoutTheBankedLayout) {
    plan = banked_plan();
    plan.raw.push_back({kAreaBase + 0x1C000, boot_vga_marker()});
    const Bytes image = build_consistent_image(plan);
    write_file("text.txt", Bytes{'M', 'Z', 1, 2, 3});
    write_file("stub.rom", Bytes{0x55, 0xAA});
    const ImageRun missing = run_on_image(image, {"/btvga", "none.rom", "/oem0", "release"});
    EXPECT_EQ(missing.result.out, "KESTO V6.06\nCan't open none.rom file\n\n");
    // A FIFO is refused like a missing file: opening it would wait for a writer for ever.
    ASSERT_EQ(mkfifo("pipe.rom", 0600), 0);
    const ImageRun fifo = run_on_image(image, {"/btvga", "pipe.rom", "/oem0", "release"});
    EXPECT_EQ(fifo.result.out, "KESTO V6.06\nCan't open pipe.rom file\n\n");
    const ImageRun not_rom = run_on_image(image, {"/btvga", "text.txt"});
    EXPECT_EQ(not_rom.result.out, "KESTO V6.06\nThe ROM Not VGA BIOS\n\n");
    const ImageRun stub = run_on_image(image, {"/btvga", "stub.rom"});
    EXPECT_EQ(stub.result.out, "KESTO V6.06\nThe ROM Not VGA BIOS\n\n");
    // Without a file there is no source: only the warning's line end, and the next turn goes on.
    const ImageRun no_file = run_on_image(image, {"/btvga", "/logo", "release"});
    EXPECT_EQ(no_file.result.out, "KESTO V6.06\n\nCan't found [Logo] ROM...\n");
    for (const ImageRun* run : {&missing, &fifo, &not_rom, &stub, &no_file}) EXPECT_EQ(run->image, image);

    // Without the banked layout the run stops at /btvga, after saying why.
    ImagePlan plain = plan;
    plain.boot_block->checksum_page_word = 0xE000;
    const Bytes plain_image = build_consistent_image(plain);
    write_file("vga.rom", option_rom(1));
    const ImageRun unbanked = run_on_image(plain_image, {"/btvga", "vga.rom", "/oem0", "release"});
    EXPECT_EQ(unbanked.result.out, "KESTO V6.06\nWARNING: image.bin has no room for a boot-block VGA ROM.\n");
    EXPECT_EQ(unbanked.image, plain_image);
}

}  // namespace
}  // namespace kesto::test
