// /d end to end: the whole listing, its stop rules and totals, and the scratch files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

namespace fs = std::filesystem;

const std::string kTitle =
    "KESTO V6.06\n"
    "\n"
    "              ********    image.bin BIOS component ********\n"
    "\n"
    " No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n"
    "================================================================================\n";

const std::string kMicrocodeHeading =
    "\n"
    "                      ** Micro Code Information **\n"
    "Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID\n"
    "------------------+--------------------+--------------------+-------------------\n";

// Gives units one after the other.
Bytes joined(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Gives the listing's line for the system BIOS module of the default test image.
const std::string kSystemBiosLine = "  0. System BIOS       07FD9h(31.96K)  10000h(64.00K)  SYSTEM.BIN\n";

using Listing = E2eTest;

TEST_F(Listing, GoldenListingWithEveryKindOfLineAndMicroCodeFromBothSources) {
    // Three micro code units in the module, two in the boot block's block: the fourth cell of the
    // first row is the first boot-block unit.
    Bytes microcode = joined({microcode_unit(0x13, 0x0652, 1), microcode_unit(0x2A, 0x0686, 2),
                              microcode_unit(0x07, 0x06B1, 16)});
    microcode.resize(0x4A31, 0);
    plan.modules = {
        stored_member(counting(100), "LOGO.BMP", 0x4000, 0),
        stored_member(counting(0x300), "VGA.BIN", 0x4080, 0),
        // Header size 32, 0x4A31 bytes packed, 0x8000 unpacked: the listing only reads the header.
        member_with_sizes("-lh0-", microcode, 0x8000, "VGA.BIN", 0x4001, 0),
        stored_member(counting(0x1000), "E1000.ROM", 0x4088, 0),
        stored_member(counting(0x200), "ISA.ROM", 0x40A5, 0),
        stored_member(counting(10), "OTHER.BIN", 0x40A8, 0),
        stored_member(counting(0x50), "i:\\tools\\TVKFLASH.EXE", 0x4026, 0),
    };
    plan.boot_block->microcode_word = 0xC007;  // bank 7, offset 0xC000
    plan.raw.push_back({0x7C000, joined({microcode_unit(0x11, 0x0F29, 4), microcode_unit(0x44, 0x10683, 0x11)})});
    const Bytes image = build_consistent_image(plan);

    const ImageRun run = run_on_image(image, {"/d"});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.out,
              kTitle + kSystemBiosLine +
                  "  1. LOGO BitMap       00064h(0.10K)   00088h(0.13K)   LOGO.BMP\n"
                  "  2. VGA ROM[1]        00300h(0.75K)   00323h(0.78K)   VGA.BIN\n"
                  "  3. CPU micro code    08000h(32.00K)  04A54h(18.58K)  VGA.BIN\n"
                  "  4. PCI driver[C]     01000h(4.00K)   01025h(4.04K)   E1000.ROM\n"
                  "  5. ISA ROM[2]        00200h(0.50K)   00223h(0.53K)   ISA.ROM\n"
                  "  6. Other(40A8:0000)  0000Ah(0.01K)   0002Fh(0.05K)   OTHER.BIN\n"
                  "  7. Flash ROM         00050h(0.08K)   00081h(0.13K)   i:\\tools\\TVKFLASH.EXE\n"
                  "\n"
                  "  Total compress code space  = 70000h(448.00K)\n"
                  "  Total compressed code size = 160F7h(88.24K)\n"
                  "  Remain compress code space = 59F09h(359.76K)\n" +
                  kMicrocodeHeading +
                  "SLOT1  13   0652  |  MOBILE 2A   0686  |  PPGA   07   06B1  |  SLOT2  11   0F29\n"
                  "SLOT1  44   0683  |  ");
    EXPECT_EQ(run.image, image);
    // A stored micro code member is shown from the image: the listing leaves no file.
    EXPECT_EQ(dir.files(), std::vector<std::string>{kImageName});
}

TEST_F(Listing, ErasedFirstHeaderListsOnlyTheSystemBios) {
    plan.system_bios = system_bios_member(0x12346);  // member extent 0x12345
    const ImageRun run = run_on_image(build_image(plan), {"/d"});
    EXPECT_EQ(run.result.out,
              kTitle + "  0. System BIOS       1231Fh(72.78K)  12346h(72.82K)  SYSTEM.BIN\n\n"
                       "  Total compress code space  = 70000h(448.00K)\n"
                       "  Total compressed code size = 12346h(72.82K)\n"
                       "  Remain compress code space = 5DCBAh(375.18K)\n" +
                  kMicrocodeHeading);
}

TEST_F(Listing, WalkStopsBeforeTheLastHeaderWindowAndOverfullRoomIsNegative) {
    // The area ends at 0x60000; the walk reads no header at or beyond 0x5FFC0.
    plan.boot_block->upper_window = false;
    plan.system_bios = system_bios_member(0x5FF00);
    plan.modules = {stored_member(Bytes(0x80 - 29), "A", 0x4012, 0), stored_member(Bytes(0x180 - 29), "B", 0x4013, 0),
                    stored_member(Bytes(1), "C", 0x4014, 0)};
    const ImageRun run = run_on_image(build_image(plan), {"/d"});
    const std::string& out = run.result.out;
    EXPECT_NE(out.find("  1. OEM0 CODE         00063h(0.10K)   00080h(0.12K)   A\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  2. OEM1 CODE         00163h(0.35K)   00180h(0.38K)   B\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("OEM2 CODE"), std::string::npos) << out;
    EXPECT_NE(out.find("  Total compress code space  = 60000h(384.00K)\n"
                       "  Total compressed code size = 60100h(384.25K)\n"
                       "  Remain compress code space = FFFFFF00h(-0.25K)\n"),
              std::string::npos)
        << out;

    // One member less: the next header stands exactly at the limit and is not read either.
    plan.modules = {stored_member(Bytes(0x80 - 29), "A", 0x4012, 0), stored_member(Bytes(0x40 - 29), "B", 0x4013, 0),
                    stored_member(Bytes(1), "C", 0x4014, 0)};
    const ImageRun at_limit = run_on_image(build_image(plan), {"/d"});
    EXPECT_NE(at_limit.result.out.find("  2. OEM1 CODE"), std::string::npos);
    EXPECT_EQ(at_limit.result.out.find("OEM2 CODE"), std::string::npos);
}

TEST_F(Listing, BytesThatAreNoMemberEndTheWalkQuietly) {
    plan.modules = {stored_member(Bytes(3), "A", 0x4012, 0), Bytes(64, 0), stored_member(Bytes(3), "C", 0x4014, 0)};
    const ImageRun run = run_on_image(build_image(plan), {"/d"});
    EXPECT_NE(run.result.out.find("  1. OEM0 CODE"), std::string::npos);
    EXPECT_EQ(run.result.out.find("  2. "), std::string::npos);
    EXPECT_NE(run.result.out.find("Total compressed code size = 10020h(64.03K)"), std::string::npos) << run.result.out;
}

TEST_F(Listing, SmallImageWithTheSystemBiosAtAreaBase) {
    // Modules from offset 0, the system BIOS module in the last 128 KB: its header is read at
    // area_base, and the space is system_bios_length + area_end.
    plan.size = 0x40000;
    plan.layout = AreaLayout::system_bios_at_base;
    plan.system_bios = system_bios_member(0x10400);
    plan.modules = {stored_member(Bytes(0x100), "LOGO.BMP", 0x4000, 0)};
    const ImageRun run = run_on_image(build_image(plan), {"/d"});
    EXPECT_EQ(run.result.out,
              kTitle + "  0. System BIOS       103D9h(64.96K)  10400h(65.00K)  SYSTEM.BIN\n" +
                  "  1. LOGO BitMap       00100h(0.25K)   00124h(0.29K)   LOGO.BMP\n\n"
                  "  Total compress code space  = 30400h(193.00K)\n"
                  "  Total compressed code size = 10524h(65.29K)\n"
                  "  Remain compress code space = 1FEDCh(127.71K)\n" +
                  kMicrocodeHeading);
}

TEST_F(Listing, ItemNumberWrapsAfter255AndTheTitleIsPrintedOnce) {
    for (int i = 0; i < 257; ++i) plan.modules.push_back(stored_member({}, "M", 0x4012, 0));
    const ImageRun run = run_on_image(build_image(plan), {"/d"});
    const std::string& out = run.result.out;
    const std::string line = " OEM0 CODE         00000h(0.00K)   0001Dh(0.03K)   M\n";
    EXPECT_NE(out.find("\n 255. OEM0 CODE         00000h(0.00K)  0001Dh(0.03K)   M\n  0." + line + "  1." + line +
                       "\n  Total"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("BIOS component"), out.rfind("BIOS component"));
    EXPECT_NE(out.find("Total compressed code size = 11D1Dh(71.28K)"), std::string::npos);
}

TEST_F(Listing, ANameLongerThanTheHeaderWindowShowsWhatLiesInIt) {
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    plan.modules = {stored_member(Bytes(4), name, 0x4012, 0)};
    const ImageRun run = run_on_image(build_image(plan), {"/d"});
    // Offsets 22 to 63 of the header: the first 42 characters, on one line in a pipe.
    EXPECT_NE(run.result.out.find("  1. OEM0 CODE         00004h(0.00K)   0005Eh(0.09K)   " + name.substr(0, 42) + "\n\n"),
              std::string::npos)
        << run.result.out;
}

TEST_F(Listing, FiveModuleUnitsFillARowAndStartTheNextWithoutALineFeed) {
    std::vector<Bytes> units;
    for (uint32_t i = 0; i < 5; ++i) units.push_back(microcode_unit(0x21 + i, 0x0650 + i, 1));
    units.insert(units.begin() + 2, microcode_unit(0x99, 0x0999, 1, false));  // not shown
    plan.modules = {stored_member(joined(units), "CPUCODE.BIN", 0x4001, 0)};
    const ImageRun run = run_on_image(build_image(plan), {"/d"});
    const std::string cells =
        "SLOT1  21   0650  |  SLOT1  22   0651  |  SLOT1  23   0652  |  SLOT1  24   0653\n"
        "SLOT1  25   0654  |  ";
    const std::string& out = run.result.out;
    ASSERT_GE(out.size(), cells.size());
    EXPECT_EQ(out.substr(out.size() - cells.size()), cells);
    EXPECT_EQ(dir.files(), std::vector<std::string>{kImageName});
}

TEST_F(Listing, PackedMicroCodeIsUnpackedInMemoryAndLeavesOnlyTheMemberCopy) {
    std::vector<Bytes> units;
    for (uint32_t i = 0; i < 3; ++i) units.push_back(microcode_unit(0x31 + i, 0x06F0 + i, 8));
    const Bytes member = packed_member(joined(units), "CPUCODE.BIN", 0x4001, 0);
    ASSERT_EQ(std::string(member.begin() + 2, member.begin() + 7), "-lh5-");
    // A later micro code member replaces the data of an earlier one.
    plan.modules = {stored_member(joined({microcode_unit(0x77, 0x0777, 1)}), "OLD.BIN", 0x4001, 0), member};
    // Files of the unpacker's names from an earlier run are neither read nor touched.
    const Bytes stale = {'o', 'l', 'd'};
    write_file("CPU_FILE.STV", stale);
    write_file("original.tmp", stale);
    const ImageRun run = run_on_image(build_image(plan), {"/d"});
    EXPECT_TRUE(run.result.out.ends_with(
        "-------------------\nMOBILE 31   06F0  |  MOBILE 32   06F1  |  MOBILE 33   06F2  |  "))
        << run.result.out;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"CPU_FILE.STV", "FILE_BUF.BIN", kImageName, "original.tmp"}));
    EXPECT_EQ(read_file("CPU_FILE.STV"), stale);
    EXPECT_EQ(read_file("original.tmp"), stale);
    EXPECT_EQ(read_file("FILE_BUF.BIN"), Bytes(member.begin(), member.end()));
    // The copy gets the rights of any new file of the user's.
    write_file("new.bin", stale);
    EXPECT_EQ(fs::status("FILE_BUF.BIN").permissions(), fs::status("new.bin").permissions());
}

TEST_F(Listing, MicroCodeDataSizesThatAreNoWholeUnitsOrAbove64K) {
    struct Case {
        size_t units;
        size_t extra_bytes;
        uint32_t claimed_size;  // the header's unpacked size
        size_t cells;
    };
    const std::vector<Case> cases = {
        {2, 100, 2 * 2048 + 100, 2},      // the part of a unit at the end is not shown
        {3, 0, 2 * 2048 + 2047, 2},       // the data size cuts the third unit short
        {33, 0, 33 * 2048, 33},           // more than 64 KB: every whole unit
        {2, 0, 0xFFFFFFFF, 2},            // a size beyond the data: the units that are there
    };
    for (const Case& c : cases) {
        std::vector<Bytes> units;
        for (size_t i = 0; i < c.units; ++i) units.push_back(microcode_unit(static_cast<uint32_t>(i + 1), 0x0650, 1));
        Bytes data = joined(units);
        data.resize(data.size() + c.extra_bytes, 0x5A);
        plan = ImagePlan{};
        plan.modules = {member_with_sizes("-lh0-", data, c.claimed_size, "CPU.BIN", 0x4001, 0)};
        const ImageRun run = run_on_image(build_image(plan), {"/d"});
        const std::string& out = run.result.out;
        const size_t table = out.find("-------------------\n");
        ASSERT_NE(table, std::string::npos);
        size_t cells = 0;
        for (size_t at = out.find("SLOT1", table); at != std::string::npos; at = out.find("SLOT1", at + 1)) ++cells;
        EXPECT_EQ(cells, c.cells) << c.units << " units, size " << c.claimed_size;
        EXPECT_EQ(dir.files(), std::vector<std::string>{kImageName});
    }
}

TEST_F(Listing, BootBlockUnitsInBankedAndUnbankedFormsAndWhereTheyEnd) {
    struct Case {
        uint32_t size;
        uint16_t word;
        uint32_t units_at;
        size_t units;
        size_t cells;
    };
    const std::vector<Case> cases = {
        // Large image: bank 6 offset 0; 32 units fill the 64 KB read, none starts with 0xFF.
        {0x80000, 0x0006, 0x60000, 32, 32},
        // Large image: the last 2 KB of the file hold a unit; the read ends with the file.
        {0x80000, 0xF807, 0x7F800, 1, 1},
        // Small image: an offset in the window that holds "*BBSS*" (upper window at 0x30000).
        {0x40000, 0x2000, 0x32000, 3, 3},
    };
    for (const Case& c : cases) {
        plan = ImagePlan{};
        plan.size = c.size;
        plan.boot_block->microcode_word = c.word;
        std::vector<Bytes> units;
        for (size_t i = 0; i < c.units; ++i) units.push_back(microcode_unit(static_cast<uint32_t>(i + 1), 0x0F00, 4));
        plan.raw.push_back({c.units_at, joined(units)});
        const ImageRun run = run_on_image(build_image(plan), {"/d"});
        size_t cells = 0;
        for (size_t at = run.result.out.find("SLOT2"); at != std::string::npos; at = run.result.out.find("SLOT2", at + 1)) {
            ++cells;
        }
        EXPECT_EQ(cells, c.cells) << std::hex << c.size << " " << c.word;
    }
}

TEST_F(Listing, ImageWithoutBootBlockShowsNoBootBlockUnits) {
    plan.boot_block.reset();
    plan.modules = {stored_member(microcode_unit(0x21, 0x0650, 1), "CPU.BIN", 0x4001, 0)};
    const ImageRun run = run_on_image(build_image(plan), {"/d"});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_TRUE(run.result.out.ends_with(kMicrocodeHeading + "SLOT1  21   0650  |  ")) << run.result.out;
}

TEST_F(Listing, BootBlockVgaNoticeOnlyWithARomBehindTheMarker) {
    plan.raw.push_back({0x60000 + 0x1C000, boot_vga_marker()});
    const std::string notice = "\n ****** On Board VGA ROM In BootBlock ******\n";
    EXPECT_EQ(run_on_image(build_image(plan), {"/d"}).result.out.find(notice), std::string::npos);
    plan.raw.push_back({0x60000 + 0x1C010, option_rom(1)});
    const std::string out = run_on_image(build_image(plan), {"/d"}).result.out;
    EXPECT_NE(out.find("Remain compress code space = 60000h(384.00K)\n" + notice + kMicrocodeHeading), std::string::npos)
        << out;
}

}  // namespace
}  // namespace kesto::test
