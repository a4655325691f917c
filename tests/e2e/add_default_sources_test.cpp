// Options given without a file take their default sources from the current directory.
#include <algorithm>
#include <functional>

#include "formats/logo_bitmap.h"
#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

using AddDefault = E2eTest;

// The expected output is put together as the banner, head, the packer's line and tail. The files
// and the expected content are functions since both depend on the folder: one fills it before the
// run, the other may read what the run left there.
struct PresentCase {
    const char* option;
    std::function<void()> make_files;
    const char* packed_as;  // the name in the packer's line; null when the source is taken as it is
    std::string tail;       // what follows the packer's line
    uint16_t segment;
    std::function<Bytes()> content;  // what the module unpacks to
    std::vector<std::string> left;   // the files of the folder afterwards
    std::string head = {};           // what comes before the packer's line
};

// Two different byte values, so that a missing or misplaced part shows when the program and the
// DSDT are joined.
const Bytes kCode(3000, 0x41);
const Bytes kDsdt(500, 0x44);

TEST_F(AddDefault, EachPresentSourceIsPreparedAndAdded) {
    // Sources with a null packed_as are packed members already and go in unchanged, so these runs
    // leave no bios.rom; the others go through the packer and do. A DOS program also leaves its
    // stripped .BIN beside it.
    const PresentCase cases[] = {
        {"/logo", [] { write_file("i:\\eprom\\R4ODID.BMP", stored_member(kCode, "R4ODID.BMP", 0x4000, 0)); }, nullptr,
         "Combine i:\\eprom\\R4ODID.BMP file to image.bin...\n", 0x4000, [] { return kCode; },
         {"i:\\eprom\\R4ODID.BMP", "image.bin"}},
        {"/vsa", [] { write_file("i:\\eprom\\vsa66.bin", stored_member(kCode, "VSA66.BIN", 0x4004, 0)); }, nullptr,
         "Combine i:\\eprom\\vsa66.bin file to image.bin...\n", 0x4004, [] { return kCode; },
         {"i:\\eprom\\vsa66.bin", "image.bin"}},
        {"/cpucode", [] { write_file("CPUCODE.EXE", dos_program(kCode)); }, "CPUCODE.BIN",
         "Combine CPUCODE.BIN file to image.bin...\n", 0x4001, [] { return kCode; },
         {"CPUCODE.BIN", "CPUCODE.EXE", "bios.rom", "image.bin"}},
        {"/hpc", [] { write_file("HPM.EXE", dos_program(kCode, 32)); }, "HPM.BIN",
         "Combine HPM.BIN file to image.bin...\n", 0x4006, [] { return kCode; },
         {"HPM.BIN", "HPM.EXE", "bios.rom", "image.bin"}},
        {"/epa", [] { write_file("TOVAKEPA.EXE", dos_program(kCode)); }, "TOVAKEPA.BIN",
         "Combine TOVAKEPA.BIN file to image.bin...\n", 0x4002, [] { return kCode; },
         {"TOVAKEPA.BIN", "TOVAKEPA.EXE", "bios.rom", "image.bin"}},
        {"/epa", [] { write_file("TOVAKEPA.EXE", dos_program(sixteen_colour_bitmap(24, 6))); }, "TovakBmp.bmp",
         "Combine TOVAKEPA.BIN file to image.bin...\n", 0x4002,
         [] {
             // Converts the .BIN that the run left, so this works only after the run. It adds
             // expected.logo to the folder, which is why the loop compares the list of files
             // before it asks for the content.
             EXPECT_TRUE(convert_logo_bitmap("TOVAKEPA.BIN", "expected.logo").ok);
             return *read_file("expected.logo");
         },
         {"TOVAKEPA.BIN", "TOVAKEPA.EXE", "bios.rom", "image.bin"}},
        {"/acpi", [] { write_file("ACPITBL.BIN", kCode); }, "ACPITBL.BIN", "Combine ACPITBL.BIN file to image.bin...\n",
         0x4003, [] { return kCode; }, {"ACPITBL.BIN", "bios.rom", "image.bin"}},
        {"/acpitbl",
         [] {
             write_file("ACPITBL.EXE", dos_program(kCode));
             write_file("DSDT.AML", kDsdt);
         },
         "ACPITBL.BIN", "Combine ACPITBL.BIN file to image.bin...\n", 0x4003,
         [] {
             // The tables of the program come first and DSDT.AML is appended: 3000 + 500 = 3500
             // bytes.
             Bytes both = kCode;
             both.insert(both.end(), kDsdt.begin(), kDsdt.end());
             return both;
         },
         {"ACPITBL.BIN", "ACPITBL.EXE", "DSDT.AML", "bios.rom", "image.bin"}},
        {"/acpitbl",
         [] {
             write_file("ACPITBL.EXE", dos_program(Bytes(30000, 0x41)));
             write_file("DSDT.AML", Bytes(5000, 0x44));
         },
         "ACPITBL.BIN", "Combine ACPITBL.BIN file to image.bin...\n", 0x4003,
         [] {
             // 30000 + 5000 bytes pass the limit of 32768 by 2232, so the first 30000 stay whole
             // and 2768 bytes of DSDT.AML are kept.
             Bytes both(0x8000, 0x44);
             std::fill(both.begin(), both.begin() + 30000, 0x41);
             return both;
         },
         {"ACPITBL.BIN", "ACPITBL.EXE", "DSDT.AML", "bios.rom", "image.bin"},
         "WARNING : DSDT.AML is cut at 32768 bytes.\n" + std::string(41, ' ')},
        {"/hpm", [] { write_file("SMI.BIN", kCode); }, "SMI.BIN", "Combine SMI.BIN file to image.bin...\n", 0x4005,
         [] { return kCode; }, {"SMI.BIN", "bios.rom", "image.bin"}},
        // A default program that is no MZ file leaves an empty image behind.
        {"/cpucode", [] { write_file("CPUCODE.EXE", kCode); }, "CPUCODE.BIN", "Combine CPUCODE.BIN file to image.bin...\n",
         0x4001, [] { return Bytes{}; }, {"CPUCODE.BIN", "CPUCODE.EXE", "bios.rom", "image.bin"}},
    };
    for (const PresentCase& c : cases) {
        SCOPED_TRACE(c.option);
        // The whole folder listing is compared below, so files of the case before must go, and its
        // image with them: each case starts from an empty chain.
        for (const std::string& name : dir.files()) std::filesystem::remove(name);
        write_image();
        c.make_files();
        const RunResult run = kesto({"/err", c.option});
        EXPECT_EQ(run.exit_code, 0) << run.out;
        EXPECT_EQ(dir.files(), c.left);
        const auto modules = chain();
        ASSERT_EQ(modules.size(), 1u);
        EXPECT_EQ(modules[0].segment, c.segment);
        // Worked out from the module found in the chain, so the line printed must agree with what
        // was really stored.
        const std::string adding = c.packed_as ? adding_line(c.packed_as, modules[0].module) : "";
        EXPECT_EQ(run.out, "KESTO V6.06\n" + c.head + adding + c.tail);
        EXPECT_EQ(unpacked(modules[0].module), c.content());
        expect_check_bytes();
    }
}

TEST_F(AddDefault, EachMissingSourceFailsTheTurnWithItsMessage) {
    // A missing program gives an open error, while one that is there but empty gives just a blank
    // line; both fail the turn.
    const struct {
        const char* option;
        const char* empty_file;  // a default program that exists but is empty
        std::string message;
        const char* short_name;
    } cases[] = {
        {"/logo", nullptr, "Not found i:\\eprom\\R4ODID.BMP file !!!\n", "Logo"},
        {"/vsa", nullptr, "Not found i:\\eprom\\vsa66.bin file !!!\n", "VSA"},
        {"/cpucode", nullptr, "CPUCODE.EXE file open error !!!\n\n", "CPUCODE"},
        {"/cpucode", "CPUCODE.EXE", "\n", "CPUCODE"},
        {"/epa", nullptr, "TOVAKEPA.EXE file open error !!!\n\n", "EPA"},
        {"/hpc", nullptr, "HPM.EXE file open error !!!\n\n", "HPC"},
        {"/acpi", nullptr, "Not found ACPITBL.BIN file !!!\n", "ACPI"},
        {"/acpitbl", nullptr, "ACPITBL.EXE file open error !!!\n\n", "ACPI"},
        {"/acpitbl", "ACPITBL.EXE", "\n", "ACPI"},
        {"/hpm", nullptr, "Not found SMI.BIN file !!!\n", "HPM"},
    };
    write_image();
    // A prepared module left by an earlier run is never taken for this turn's.
    const Bytes stale = stored_member(kCode, "STALE.BIN", 0x4003, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // It is a valid packed member and would go in if a turn took it. Written anew for each
        // case, as a turn may have removed or overwritten it.
        write_file("bios.rom", stale);
        if (c.empty_file) write_file(c.empty_file, {});
        const RunResult run = kesto({"/err", c.option});
        if (c.empty_file) std::filesystem::remove(c.empty_file);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "KESTO V6.06\n" + c.message + "\n!!! Combine " + c.short_name + " have some error.\n");
        expect_image_unchanged();
    }
}

TEST_F(AddDefault, MessagesNameTheEpaImageAsTheUserKnowsIt) {
    Bytes eight_bit = sixteen_colour_bitmap(16, 4);
    // Offset 28 of a bitmap file is the low byte of its bits per pixel; the data itself stays
    // 4-bit.
    eight_bit[28] = 8;
    // One row that uses all 16 colours, none of them one of the four that the logo palette holds.
    Bytes many_colours = sixteen_colour_bitmap(32, 1);
    // Two pixels a byte: the first eight bytes use the indices 0 to 15 once each, the other eight
    // are zero and repeat index 0. The logo palette has twelve free places beside its four
    // presets, so 16 - 12 = 4 colours are lost, as the warning says.
    const uint8_t row[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // The pixels start behind the 14-byte file header, the 40-byte info header and 16 palette
    // entries of 4 bytes: 118.
    std::copy(row, row + 16, many_colours.begin() + 14 + 40 + 64);
    struct Case {
        const char* what;
        Bytes bitmap;
        std::string message;
    };
    const Case cases[] = {
        {"a refused bitmap", eight_bit,
         "TOVAKEPA.BIN: 8 bits per pixel; only 16-colour (4-bit) bitmaps can be converted\n"},
        {"a bitmap whose colours do not all fit", many_colours,
         "WARNING : TOVAKEPA.BIN: 4 colours have no room in the logo palette and are drawn as index 0.\n"},
    };
    write_image();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("TOVAKEPA.EXE", dos_program(c.bitmap));
        const RunResult run = kesto({"/epa"});
        EXPECT_NE(run.out.find("KESTO V6.06\n" + c.message), std::string::npos) << run.out;
        // A work file's path must not reach the user, who knows the image as TOVAKEPA.BIN.
        EXPECT_EQ(run.out.find(".kesto-"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace kesto::test
