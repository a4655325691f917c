/*
 * Tests what probe_image learns from a BIOS image file and how it fails. Images are built from an
 * ImagePlan, written to a scratch folder and probed, and the resulting BiosImage fields are
 * compared with offsets worked out from the plan. The cases cover the size limits, the version
 * signature, the boot block with its checksum page and area end, the banked layout and the search
 * for the system BIOS and the first module. Further tests look at the two open files the probe
 * leaves behind, a shortage of descriptors, and the test builder's own archive members.
 */
#include "image/image_probe.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/image_builder.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using test::BootBlockPlan;
using test::Bytes;
using test::ImagePlan;
using test::RawBytes;

// What one probe of a file gave.
struct Probed {
    // Starts as a failure, so a result that was never filled in cannot pass for a good probe.
    ProbeStatus status = ProbeStatus::cannot_open;
    BiosImage image;
};

// Gives the probe of bytes written as "image.bin" in the current directory.
Probed probe(const Bytes& bytes) {
    // The result carries the open handle and stream with it, so the file stays open as long as the
    // caller keeps the returned value.
    test::write_file("image.bin", bytes);
    std::vector<uint8_t> work_buffer(kWorkBufferSize);
    Probed probed;
    probed.status = probe_image("image.bin", work_buffer, probed.image);
    return probed;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(ProbeImage, MissingFileCannotBeOpened) {
    test::ScratchDir dir;
    std::vector<uint8_t> work_buffer(kWorkBufferSize);
    BiosImage image;
    EXPECT_EQ(probe_image("absent.bin", work_buffer, image), ProbeStatus::cannot_open);
    // A failed probe must not leave a new empty file behind.
    EXPECT_FALSE(test::file_exists("absent.bin"));
}

TEST(ProbeImage, RefusesImagesUnder128KBAndLeavesThemAlone) {
    test::ScratchDir dir;
    // The sizes are an empty file, one just long enough for the boot block signature, and one a
    // single byte under the limit of 0x20000.
    for (const uint32_t size : {0u, 6u, 0x1FFFFu}) {
        SCOPED_TRACE(size);
        ImagePlan plan;
        plan.size = size;
        // The default parts are taken out of the plan, as files this small have no room for them.
        plan.version.reset();
        plan.boot_block.reset();
        plan.system_bios.reset();
        if (size >= 6) plan.raw.push_back({0, text("*BBSS*")});
        const Bytes bytes = test::build_image(plan);
        EXPECT_EQ(probe(bytes).status, ProbeStatus::too_short);
        // The refusal comes without a change to the file.
        EXPECT_EQ(test::read_file("image.bin"), bytes);
    }
    ImagePlan smallest;
    // Exactly 128 KB is accepted. The last 0x20000 bytes are then the whole file, which puts
    // area_base at 0.
    smallest.size = 0x20000;
    const Probed probed = probe(test::build_image(smallest));
    ASSERT_EQ(probed.status, ProbeStatus::ok);
    EXPECT_EQ(probed.image.area_base, 0);
    EXPECT_EQ(probed.image.version_bits, 0x60);
    EXPECT_TRUE(probed.image.boot_block_found);
}

TEST(ProbeImage, RefusesImagesBeyond32BitOffsets) {
    test::ScratchDir dir;
    test::write_file("image.bin", {});
    // This is one byte more than 0x7FFFFFFF, the largest size a signed 32-bit offset can express.
    std::filesystem::resize_file("image.bin", 0x80000000ull);  // sparse: takes no room
    std::vector<uint8_t> work_buffer(kWorkBufferSize);
    BiosImage image;
    EXPECT_EQ(probe_image("image.bin", work_buffer, image), ProbeStatus::too_large);
}

TEST(ProbeImage, VersionBitsComeFromTheFirstSignatureInTheLast48KB) {
    test::ScratchDir dir;
    constexpr uint32_t size = 0x80000;
    struct Case {
        const char* what;
        std::optional<uint32_t> offset;  // of "*MRB*"; none: no signature
        uint8_t byte;
        std::vector<RawBytes> raw;
        uint8_t expected;
    };
    // The version byte lies 10 bytes behind the start of the signature, and the mask 0x60 keeps
    // two of its bits: 0xFF gives 0x60, 0x9F gives 0. The window is 0xC000 bytes long, so a
    // signature at size - 0xC000 counts and one a byte earlier does not. At size - 8 the version
    // byte would be at size + 2, outside the file, and reads as no bits. With two signatures the
    // lower offset decides, hence 0x20 in the last case.
    const Case cases[] = {
        {"supported", size - 0x1000, 0x60, {}, 0x60},
        {"other bits masked off", size - 0x1000, 0xFF, {}, 0x60},
        {"older version", size - 0x1000, 0x20, {}, 0x20},
        {"no version bits", size - 0x1000, 0x9F, {}, 0x00},
        {"first byte of the window", size - 0xC000, 0x60, {}, 0x60},
        {"one byte before the window", size - 0xC001, 0x60, {}, 0x00},
        {"version byte past the end", size - 8, 0x60, {}, 0x00},
        {"no signature", std::nullopt, 0, {}, 0x00},
        {"case counts", std::nullopt, 0, {{size - 0x1000, text("*mrb*")}}, 0x00},
        {"first one wins", size - 0x1000, 0x60, {{size - 0x2000, text("*MRB*     \x20")}}, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePlan plan;
        plan.size = size;
        // The default signature would answer for the cases that are meant to have none, so it goes
        // first.
        plan.version.reset();
        if (c.offset) plan.version = test::VersionSignature{c.offset, c.byte};
        plan.raw = c.raw;
        const Probed probed = probe(test::build_image(plan));
        ASSERT_EQ(probed.status, ProbeStatus::ok);
        EXPECT_EQ(probed.image.version_bits, c.expected);
    }
}

TEST(ProbeImage, BootBlockInEitherWindowGivesChecksumPageAndAreaEnd) {
    test::ScratchDir dir;
    // The last 128 KB are searched as two windows of 64 KB, the lower one from area_base and the
    // upper one from area_base + 0x10000. The words of the boot block count from the start of the
    // window that holds it.
    constexpr int32_t size = 0x80000, area_base = size - 0x20000;
    struct Case {
        const char* what;
        std::optional<BootBlockPlan> boot_block;
        std::vector<RawBytes> raw;
        bool found;
        int32_t checksum_page, area_end;
    };
    // The page word stands 8 bytes and the area-end word 12 bytes behind the start of the
    // signature; the raw bytes spell out 0x4000 and 0x6000 that way. The search of a window ends
    // at offset 0xFFF9, so a signature at 0xFFFA, which would just fill the window, is missed, as
    // is one split between the windows. From 0xFFF9 the page word lies at 0x10001, beyond the
    // window. Without a boot block area_end falls back to 0xB000.
    const Case cases[] = {
        {"upper window", BootBlockPlan{true, 0x1234, 0x3000, 0x5000}, {}, true, area_base + 0x13000,
         area_base + 0x15000},
        {"lower window", BootBlockPlan{false, 0x1234, 0x3000, 0x5000}, {}, true, area_base + 0x3000,
         area_base + 0x5000},
        {"low bits of the area-end word ignored", BootBlockPlan{true, 0x1234, 0x3000, 0xC123}, {}, true,
         area_base + 0x13000, area_base + 0x1C000},
        {"lower window first", BootBlockPlan{true, 0x100, 0x3000, 0x5000},
         {{static_cast<uint32_t>(area_base) + 0x200, Bytes{'*', 'B', 'B', 'S', 'S', '*', 0xFF, 0xFF, 0x00, 0x40, 0xFF, 0xFF, 0x00, 0x60}}}, true,
         area_base + 0x4000, area_base + 0x6000},
        // The words lie past the lower window: they come from the file behind it.
        {"last searched offset", BootBlockPlan{false, 0xFFF9, 0x2000, 0x4000}, {}, true, area_base + 0x2000,
         area_base + 0x4000},
        {"straddling the windows", std::nullopt, {{static_cast<uint32_t>(area_base) + 0xFFFD, text("*BBSS*")}},
         false, 0, 0xB000},
        {"one of the last six offsets", std::nullopt, {{static_cast<uint32_t>(area_base) + 0x1FFFA, text("*BBSS*")}},
         false, 0, 0xB000},
        {"case counts", std::nullopt, {{static_cast<uint32_t>(area_base) + 0x100, text("*bbss*")}}, false, 0,
         0xB000},
        {"none", std::nullopt, {}, false, 0, 0xB000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePlan plan;
        plan.size = size;
        plan.boot_block = c.boot_block;
        plan.raw = c.raw;
        const Probed probed = probe(test::build_image(plan));
        ASSERT_EQ(probed.status, ProbeStatus::ok);
        EXPECT_EQ(probed.image.boot_block_found, c.found);
        // None of the page words here has a bank number in its lowest hexadecimal digit, so the
        // large image stays unbanked.
        EXPECT_FALSE(probed.image.banked_layout);
        // With no boot block nothing names a checksum page, so the field is left out of the
        // comparison.
        if (c.found) {
            EXPECT_EQ(probed.image.checksum_page, c.checksum_page);
        }
        EXPECT_EQ(probed.image.area_end, c.area_end);
    }
}

TEST(ProbeImage, BootBlockWordsPastTheEndOfTheFileReadAsErased) {
    test::ScratchDir dir;
    ImagePlan plan;
    plan.size = 0x40000;  // no banks in a small image, so 0xFFFF names page 0xF000
    // The signature starts at 0x3FFF9 and ends inside the file, but the page word would stand at
    // 0x40001. Both words therefore read as 0xFFFF, their low 12 bits are dropped, and 0x30000 +
    // 0xF000 gives 0x3F000 twice.
    plan.boot_block = BootBlockPlan{true, 0xFFF9, 0x1000, 0x1000};  // the builder drops the words
    const Probed probed = probe(test::build_image(plan));
    ASSERT_EQ(probed.status, ProbeStatus::ok);
    ASSERT_TRUE(probed.image.boot_block_found);
    EXPECT_EQ(probed.image.checksum_page, 0x3F000);
    EXPECT_EQ(probed.image.area_end, 0x3F000);
}

TEST(FindBootBlock, LeavesItsWindowInTheWorkBuffer) {
    test::ScratchDir dir;
    ImagePlan plan;
    plan.boot_block = BootBlockPlan{true, 0x1234, 0xE000, 0, 0x2340};
    test::write_file("image.bin", test::build_image(plan));
    FileHandle file(std::fopen("image.bin", "rb"));
    std::vector<uint8_t> work_buffer(kWorkBufferSize);
    // The range covers the last 128 KB of the image. The signature is in the second window, so the
    // search has to go past 0x60000 to the window at 0x70000, and offset counts from there.
    const BootBlockLocation at = find_boot_block(file.get(), 0x60000, 0x80000, work_buffer);
    ASSERT_TRUE(at.found);
    EXPECT_EQ(at.window_start, 0x70000);
    EXPECT_EQ(at.offset, 0x1234u);
    EXPECT_EQ(at.window_length, 0x10000u);
    // The buffer still holds the window of the hit, and boot_block_word is handed that same
    // buffer. Reusing the buffer between the two calls would take the window away from it.
    EXPECT_EQ(std::string(work_buffer.begin() + 0x1234, work_buffer.begin() + 0x123A), "*BBSS*");
    EXPECT_EQ(boot_block_word(file.get(), at, work_buffer, boot_block_field::microcode_word), 0x2340);
}

TEST(ProbeImage, BanksOnlyLargeImagesWithABankNumber) {
    test::ScratchDir dir;
    struct Case {
        uint32_t size;
        uint16_t page_word;
        bool banked;
        int32_t checksum_page;
    };
    // The lowest hexadecimal digit of the page word is the bank in a 1 MB space that ends where
    // the file ends, so bank 0xE begins two banks before the end. Digit 0 means no bank, and the
    // page then counts from the boot block's window. Banks apply from 0x50000 bytes on: at 0x4FFFF
    // the same word 0xE00E gives 0x3FFFF + 0xE000. Bank 1 lies 15 banks back, which makes the page
    // negative, -0x9F000.
    const Case cases[] = {
        {0x80000, 0xE00E, true, 0x80000 - 2 * 0x10000 + 0xE000},
        {0x80000, 0xE000, false, 0x70000 + 0xE000},
        {0x50000, 0xE00E, true, 0x50000 - 2 * 0x10000 + 0xE000},
        {0x4FFFF, 0xE00E, false, 0x3FFFF + 0xE000},
        {0x40000, 0xE00E, false, 0x30000 + 0xE000},
        // Bank 1 of a 1 MB space lies before the start of a 320 KB file.
        {0x50000, 0x1001, true, 0x50000 - 15 * 0x10000 + 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.size << " " << c.page_word);
        ImagePlan plan;
        plan.size = c.size;
        plan.boot_block->checksum_page_word = c.page_word;
        const Probed probed = probe(test::build_image(plan));
        ASSERT_EQ(probed.status, ProbeStatus::ok);
        EXPECT_EQ(probed.image.banked_layout, c.banked);
        EXPECT_EQ(probed.image.checksum_page, c.checksum_page);
    }
}

TEST(ProbeImage, LargeImageFindsTheSystemBiosByItsMethodText) {
    test::ScratchDir dir;
    struct Case {
        const char* what;
        uint32_t size;
        std::optional<uint32_t> system_bios_at;  // none: no system BIOS module
        uint32_t extent;
        std::vector<RawBytes> raw;
        int32_t area_start, first_module_offset;
    };
    // The first module follows the system BIOS, whose extent counts as at least 64 KB: 0x80000 +
    // 0xF000 is raised to 0x90000, while 0x12345 is kept. The method text stands 2 bytes into a
    // header, so a text at 0x30000 would belong to a header at 0x2FFFE in the block before. In the
    // text cut by the end, the "h" at 0x48000 has index 0x8000 in its 64 KB block, just where a
    // reused buffer would complete the "-l" of the shorter last block. The last two cases stop at
    // the file size, 0x80000.
    const Case cases[] = {
        {"320 KB is large", 0x50000, 0x20000, 0x8000, {}, 0x20000, 0x30000},
        {"module at 512 KB", 0x100000, 0x80000, 0x8000, {}, 0x80000, 0x90000},
        {"extent above 64 KB", 0x100000, 0x80000, 0x12345, {}, 0x80000, 0x80000 + 0x12345},
        {"extent raised to 64 KB", 0x100000, 0x80000, 0xF000, {}, 0x80000, 0x90000},
        {"module at offset 0", 0x80000, 0, 0x8000, {}, 0, 0x10000},
        {"method text in capitals", 0x80000, 0x30000, 0x8000, {{0x30002, text("-LH5-")}}, 0x30000, 0x40000},
        {"no method text", 0x80000, std::nullopt, 0, {}, 0, 0},
        // A header that would begin in the block before is not looked for.
        {"method text at a block start", 0x80000, 0x40000, 0x8000, {{0x30000, text("-lh5-")}}, 0x40000, 0x50000},
        {"method text cut by the end of the file", 0x58000, std::nullopt, 0,
         {{0x57FFE, text("-l")}, {0x48000, text("h")}}, 0, 0},
        // Hostile sizes never send the walk outside the file.
        {"header cut by the end of the file", 0x80000, std::nullopt, 0, {{0x7FFFC, text("-lh")}}, 0x7FFFA,
         0x80000},
        {"packed size beyond the file", 0x80000, std::nullopt, 0,
         {{0x20000, Bytes{0x20, 0, '-', 'l', 'h', '5', '-', 0xFE, 0xFF, 0xFF, 0xFF}}}, 0x20000, 0x80000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePlan plan;
        plan.size = c.size;
        // The default system BIOS is removed, or the cases without a module would find it.
        plan.system_bios.reset();
        if (c.system_bios_at) {
            plan.system_bios = test::system_bios_member(c.extent);
            plan.system_bios_offset = *c.system_bios_at;
        }
        plan.raw = c.raw;
        const Probed probed = probe(test::build_image(plan));
        ASSERT_EQ(probed.status, ProbeStatus::ok);
        EXPECT_EQ(probed.image.area_start, c.area_start);
        EXPECT_EQ(probed.image.first_module_offset, c.first_module_offset);
        EXPECT_EQ(probed.image.area_end, c.size - 0x10000) << "area end from the boot block";
    }
}

TEST(ProbeImage, SmallImageTellsItsLayoutByTheSegmentAtOffsetZero) {
    test::ScratchDir dir;
    struct Case {
        const char* what;
        uint32_t size;
        test::AreaLayout layout;
        uint32_t extent;
        int32_t first_module_offset, area_end;
    };
    // With the system BIOS first, the chain of modules begins behind it, after at least 64 KB, and
    // the area ends at size - 0x10000. With the system BIOS at area_base, the chain begins at
    // offset 0 and the area ends at size - 0x20000, where the system BIOS begins: 0x4FFFF gives
    // 0x2FFFF.
    const Case cases[] = {
        {"system BIOS first", 0x40000, test::AreaLayout::system_bios_first, 0x8000, 0x10000, 0x30000},
        {"long system BIOS first", 0x40000, test::AreaLayout::system_bios_first, 0x12345, 0x12345, 0x30000},
        {"just under 320 KB", 0x4FFFF, test::AreaLayout::system_bios_first, 0x8000, 0x10000, 0x3FFFF},
        {"system BIOS at area_base", 0x40000, test::AreaLayout::system_bios_at_base, 0x8000, 0, 0x20000},
        {"just under 320 KB, at area_base", 0x4FFFF, test::AreaLayout::system_bios_at_base, 0x8000, 0, 0x2FFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePlan plan;
        plan.size = c.size;
        plan.layout = c.layout;
        plan.system_bios = test::system_bios_member(c.extent);
        // In the second layout this member is what the probe meets at offset 0.
        plan.modules = {test::stored_member(Bytes(0x300, 0x11), "VGA.BIN", 0x4080, 0)};
        const Probed probed = probe(test::build_image(plan));
        ASSERT_EQ(probed.status, ProbeStatus::ok);
        EXPECT_EQ(probed.image.area_start, 0);
        EXPECT_EQ(probed.image.first_module_offset, c.first_module_offset);
        // The table's number is held against the builder's own layout as well, so a slip in either
        // one shows.
        EXPECT_EQ(probed.image.first_module_offset, static_cast<int32_t>(test::image_layout(plan).chain_start));
        EXPECT_EQ(probed.image.area_end, c.area_end);
    }
}

TEST(ProbeImage, KeepsAnUnbufferedHandleBesideTheStreamAndWritesNothing) {
    test::ScratchDir dir;
    ImagePlan plan;
    plan.modules = {test::stored_member(Bytes(0x40, 0x22), "A.ROM", 0x4012, 0)};
    const Bytes bytes = test::build_image(plan);
    test::write_file("image.bin", bytes);
    std::vector<uint8_t> work_buffer;  // too small: the probe makes it 64 KB
    BiosImage image;
    ASSERT_EQ(probe_image("image.bin", work_buffer, image), ProbeStatus::ok);
    EXPECT_EQ(work_buffer.size(), kWorkBufferSize);
    ASSERT_TRUE(image.image_handle && image.image_stream);
    EXPECT_EQ(image.image_name, "image.bin");
    EXPECT_EQ(image.file_size, 0x80000);
    // The stream is open for writing, yet the probe itself must leave each byte as it was.
    EXPECT_EQ(test::read_file("image.bin"), bytes);

    // A block read after a write through the stream sees the new bytes.
    const uint32_t at = test::image_layout(plan).module_offsets[0];
    uint8_t seen = 0;
    ASSERT_EQ(std::fseek(image.image_handle.get(), at, SEEK_SET), 0);
    // A handle with a buffer could fetch a whole block here and answer the second read from it,
    // with the byte as it was before the write.
    ASSERT_EQ(std::fread(&seen, 1, 1, image.image_handle.get()), 1u);
    ASSERT_EQ(std::fseek(image.image_stream.get(), at, SEEK_SET), 0);
    ASSERT_EQ(std::fputc(0x00, image.image_stream.get()), 0x00);
    // The stream does have a buffer. Without the flush the new byte might still wait there, and
    // the handle would read the old one.
    ASSERT_EQ(std::fflush(image.image_stream.get()), 0);
    ASSERT_EQ(std::fseek(image.image_handle.get(), at, SEEK_SET), 0);
    ASSERT_EQ(std::fread(&seen, 1, 1, image.image_handle.get()), 1u);
    EXPECT_EQ(seen, 0x00);
}

// Leaves exactly one free file descriptor in the process while it lives.
class OneFreeDescriptor {
public:
    // Lowers the soft limit, opens descriptors until the system refuses one, then gives a single
    // one back. Descriptors that were open before count against the limit too, so the result does
    // not depend on how many there were.
    OneFreeDescriptor() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        // At most 256 keeps the filling loop short, and a limit that is already lower stays. The
        // hard limit is copied unchanged, so the destructor may raise the soft one again.
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
        setrlimit(RLIMIT_NOFILE, &low);
        // The loop ends when open returns -1, which happens once the limit is reached.
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) taken_.push_back(fd);
        close(taken_.back());
        taken_.pop_back();
    }
    // Frees the descriptors and restores the saved limit, so the tests that follow in the same
    // process are not affected.
    ~OneFreeDescriptor() {
        for (const int fd : taken_) close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

// The probe needs two descriptors for the same file. Opening it the first time uses up the free
// one, so the second opening fails and the status is no_stream rather than cannot_open.
TEST(ProbeImage, ReportsAStreamThatCannotBeOpened) {
    test::ScratchDir dir;
    test::write_file("image.bin", test::build_image(ImagePlan{}));
    std::vector<uint8_t> work_buffer(kWorkBufferSize);
    BiosImage image;
    ProbeStatus status;
    {
        // The object lives just for the probe; the checks and the second probe run with the limit
        // restored.
        OneFreeDescriptor squeeze;
        status = probe_image("image.bin", work_buffer, image);
    }
    EXPECT_EQ(status, ProbeStatus::no_stream);
    // The first handle must be let go on failure, or the caller would be left with a half-open
    // image.
    EXPECT_FALSE(image.image_handle);
    // The same BiosImage can be probed again after a failure.
    EXPECT_EQ(probe_image("image.bin", work_buffer, image), ProbeStatus::ok);
}

TEST(TestImages, StoredMembersPassAnIndependentArchiveCheck) {
    // The check relies on a program outside the test tree, so a machine without it skips the test
    // instead of failing it.
    if (!test::have_program("lhasa")) GTEST_SKIP() << "lhasa is not installed";
    test::ScratchDir dir;
    Bytes data(5000);
    // The i / 251 term keeps the pattern from repeating every 256 bytes, so a misplaced block
    // would show in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    test::write_file("member.lzh", test::stored_member(data, "VGA.BIN", 0x4080, 0));
    // The command "t" has lhasa verify the member against its stored checksum without writing it
    // out.
    const test::RunResult listed = test::run_program({"lhasa", "t", "member.lzh"});
    EXPECT_EQ(listed.exit_code, 0) << listed.out << listed.err;
    EXPECT_NE(listed.out.find("VGA.BIN"), std::string::npos) << listed.out;
    const test::RunResult extracted = test::run_program({"lhasa", "xq", "member.lzh"});
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
    // The member is extracted into the scratch folder under its stored name, which confirms the
    // name field along with the data.
    EXPECT_EQ(test::read_file("VGA.BIN"), data);
}

}  // namespace
}  // namespace kesto
