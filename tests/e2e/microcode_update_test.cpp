// Processor micro code changed unit by unit: /ucode and /ucodeforce merge a file's units into the
// CPU micro code module, /ucodedel takes units out, /ucodelist lists every unit; what they leave
// is checked against the independent micro code tool where it is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

// write_image_with gives the micro code module this segment and module_data finds the module by
// it, not by its name or place in the chain.
constexpr uint16_t kMicrocodeSegment = 0x4001;
// The boot block's units: bank 7 of the 512 KB image, offset 0x8000 in it.
constexpr uint16_t kBootMicrocodeWord = 0x8007;
// 7 * 0x10000 + 0x8000 = 0x78000. The units are written here while the program finds them through
// the word above, so the two must change together.
constexpr uint32_t kBootUnitsAt = 0x78000;

// What sets one test unit apart from another; everything else comes from the defaults of
// MicrocodeUnitPlan. The order of the fields matters, as the tables below fill them by position.
struct U {
    uint32_t signature, flags, revision;
    // The date is written in hex digits as month, day, year: 0x07142003 is 2003-07-14, the date
    // most expected rows show.
    uint32_t date = 0x07142003;
};

Bytes made(const U& u) {
    MicrocodeUnitPlan plan;
    plan.signature = u.signature;
    plan.platform_flags = u.flags;
    plan.revision = u.revision;
    plan.date = u.date;
    return microcode_unit(plan);
}

// Lays the units end to end with nothing between them. The result serves both as the input file
// for a merge and as the exact bytes expected in the module afterwards, so the order of the list
// counts.
Bytes joined(const std::vector<U>& units) {
    Bytes all;
    for (const U& u : units) {
        const Bytes unit = made(u);
        all.insert(all.end(), unit.begin(), unit.end());
    }
    return all;
}

// Gives where the independent micro code tool is: it lives in the folders of the system's tools.
std::optional<std::string> iucode_tool() {
    // The paths are tried directly because the sbin folders are often missing from an ordinary
    // user's PATH; the first one that exists is taken.
    for (const char* path : {"/usr/sbin/iucode_tool", "/sbin/iucode_tool", "/usr/bin/iucode_tool"}) {
        if (std::filesystem::exists(path)) return std::string(path);
    }
    return std::nullopt;
}

// Gives the lines the tool prints for the units of one bundle: "sig 0x00000652, pf_mask 0x01,
// 2003-07-14, rev 0x0017, size 2048", without the numbering.
std::vector<std::string> tool_lines(const std::string& listing) {
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        // Everything in front of the signature is cut off, the numbering included, and a line
        // without a signature, such as a heading, is dropped.
        const size_t at = line.find("sig 0x");
        if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
}

// Writes the lines tool_lines should give for these units, in the same order, so that the two
// lists can be compared whole.
std::vector<std::string> expected_tool_lines(const std::vector<U>& units) {
    std::vector<std::string> lines;
    char text[96];
    for (const U& u : units) {
        // The date's parts are printed in hex because its digits are already decimal ones:
        // 0x07142003 gives 2003 from the low 16 bits, 07 from the top byte and 14 from the byte
        // below it. The size is fixed, as each unit made here has 2048 bytes.
        std::snprintf(text, sizeof text, "sig 0x%08x, pf_mask 0x%02x, %04x-%02x-%02x, rev 0x%04x, size 2048", u.signature,
                      u.flags, u.date & 0xFFFF, u.date >> 24, (u.date >> 16) & 0xFF, u.revision);
        lines.push_back(text);
    }
    return lines;
}

// The tests set up an image with write_image_with, run the program on it, and read the outcome
// back from disk through module_data and boot_block_units, so what is checked is the written image
// and not only the program's messages.
class MicrocodeUpdate : public E2eTest {
protected:
    // boot_block_units reads exactly two units, so this list has to keep two entries unless that
    // length changes as well.
    std::vector<U> boot_units = {{0x633, 0x04, 0x03}, {0x634, 0x01, 0x05}};

    // Writes an image whose micro code module holds the units (none: no module), behind an OEM
    // module, with the boot block's own units.
    void write_image_with(const std::optional<std::vector<U>>& units) {
        // The list is assigned afresh, so a test may call this once per case. The OEM module in
        // front makes the micro code module the one the messages call module 2.
        plan.modules = {stored_member(counting(300), "OEM.BIN", 0x4012, 0)};
        if (units) plan.modules.push_back(stored_member(joined(*units), "UPDATES.BIN", kMicrocodeSegment, 0));
        plan.boot_block->microcode_word = kBootMicrocodeWord;
        plan.raw = {{kBootUnitsAt, joined(boot_units)}};
        write_image();
    }

    // Gives the data of the image's micro code module, or nothing when there is none.
    std::optional<Bytes> module_data() const {
        // The data is compared unpacked, so a test doesn't depend on whether the program stored or
        // packed the module when it wrote it back.
        for (const ChainEntry& entry : chain()) {
            if (entry.segment == kMicrocodeSegment) return unpacked(entry.module);
        }
        return std::nullopt;
    }

    // Gives the raw bytes, since these units lie in the image unpacked and outside the module
    // chain.
    Bytes boot_block_units() const {
        const Bytes now = image();
        return Bytes(now.begin() + kBootUnitsAt, now.begin() + kBootUnitsAt + 2 * 2048);
    }
};

// One table covers both outcomes: a merge that leaves exactly the listed units, and a run that
// must leave the image as it was, whether through an error or because nothing was newer.
TEST_F(MicrocodeUpdate, MergesUnitByUnitAndRefusesBeforeAnythingIsWritten) {
    const std::vector<U> two = {{0x652, 0x01, 0x17}, {0x686, 0x02, 0x2A}};
    Bytes thirty;
    std::vector<U> thirty_units;
    // Each unit gets its own signature, so none of them can replace another and the module really
    // holds 30.
    for (uint32_t n = 0; n < 30; ++n) thirty_units.push_back({0x1000 + n, 0x01, 0x01});
    struct Case {
        const char* what;
        std::optional<std::vector<U>> image;
        std::string file;  // "units.bin", or "units.dat" for the text form
        Bytes content;
        std::string verb;
        std::optional<std::vector<U>> result;  // nothing: the image stays as it was
        std::string out;                       // a line of standard output
        std::string err;                       // all of standard error
    };
    Bytes wrong_size = made({0x686, 0x02, 0x2B});
    {
        MicrocodeUnitPlan plan;
        // The 48 bytes of header and 976 of data make 1024, so the unit is consistent in itself
        // and is refused for its length alone.
        plan.data_size = 976;
        plan.total_size = 1024;
        plan.length = 1024;
        wrong_size = microcode_unit(plan);
    }
    MicrocodeUnitPlan broken;
    broken.valid_sum = false;
    // A sound unit of 2048 bytes comes first, which puts the broken one at 800h, the offset in the
    // message. It also shows that the good unit isn't merged when a later one in the same file is
    // bad.
    Bytes broken_second = joined({{0x6B1, 0x20, 0x10}});
    const Bytes broken_unit = microcode_unit(broken);
    broken_second.insert(broken_second.end(), broken_unit.begin(), broken_unit.end());
    const std::string text = "; updates for two boards\n" + microcode_text(joined({{0x686, 0x02, 0x2B}}));
    // A unit replaces one with the same signature when their flags share a bit, and keeps its
    // place: 0x06 and 0x02 share 0x02. With no shared bit, as 0x01 and 0x02, it is added at the
    // end. A newer revision is needed unless /ucodeforce is used. In the limit case 30 + 3 = 33
    // units, 2 above 31.
    const Case cases[] = {
        {"new signature and newer revision", two, "units.bin", joined({{0x686, 0x02, 0x2B}, {0x6B1, 0x20, 0x10}}), "/ucode",
         std::vector<U>{{0x652, 0x01, 0x17}, {0x686, 0x02, 0x2B}, {0x6B1, 0x20, 0x10}},
         "  2. 00000686  00000002 0000002B 2003-07-14 replaced 0000002A->0000002B\n", ""},
        {"older revision", two, "units.bin", joined({{0x652, 0x01, 0x16}}), "/ucode", std::nullopt,
         "   - 00000652  00000001 00000016 2003-07-14 kept out: not newer than 00000017\n", ""},
        {"equal revision", two, "units.bin", joined({{0x652, 0x01, 0x17}}), "/ucode", std::nullopt,
         "No unit is changed; the image is left as it was\n", ""},
        {"forced older revision", two, "units.bin", joined({{0x652, 0x01, 0x16}}), "/ucodeforce",
         std::vector<U>{{0x652, 0x01, 0x16}, {0x686, 0x02, 0x2A}},
         "  1. 00000652  00000001 00000016 2003-07-14 downgraded 00000017->00000016\n", ""},
        {"overlapping flags", two, "units.bin", joined({{0x686, 0x06, 0x30}}), "/ucode",
         std::vector<U>{{0x652, 0x01, 0x17}, {0x686, 0x06, 0x30}}, "replaced 0000002A->00000030\n", ""},
        {"disjoint flags", two, "units.bin", joined({{0x686, 0x01, 0x05}}), "/ucode",
         std::vector<U>{{0x652, 0x01, 0x17}, {0x686, 0x02, 0x2A}, {0x686, 0x01, 0x05}}, "  3. 00000686  00000001 00000005 2003-07-14 added\n", ""},
        {"broken sum", two, "units.bin", broken_second, "/ucode", std::nullopt, "",
         "kesto: units.bin: the unit at offset 00000800h does not add up to 0 (bad checksum); no micro code is changed\n"},
        {"wrong size", two, "units.bin", wrong_size, "/ucode", std::nullopt, "",
         "kesto: units.bin: the unit at offset 00000000h is 1024 bytes long; the boards read units of 2048 bytes; no "
         "micro code is changed\n"},
        {"text with comments", two, "units.dat", Bytes(text.begin(), text.end()), "/ucode",
         std::vector<U>{{0x652, 0x01, 0x17}, {0x686, 0x02, 0x2B}}, "replaced 0000002A->0000002B\n", ""},
        {"31-unit limit", thirty_units, "units.bin", joined({{0x652, 0x01, 0x17}, {0x686, 0x02, 0x2A}, {0x6B1, 0x20, 0x10}}),
         "/ucode", std::nullopt, "",
         "kesto: the micro code module would hold 33 units, 2 units too many (at most 31, under 64 KB); no micro code is "
         "changed\n"},
        {"no micro code module", std::nullopt, "units.bin", joined(two), "/ucode", two,
         "  2. 00000686  00000002 0000002A 2003-07-14 added\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The image is written anew for each case, so no case sees what the one before it merged.
        write_image_with(c.image);
        write_file(c.file, c.content);
        const RunResult result = kesto({c.verb, c.file});
        // Only cases with an error message end with 1; a unit kept out for its revision is no
        // failure, and the run ends with 0.
        EXPECT_EQ(result.exit_code, c.err.empty() ? 0 : 1) << result.out << result.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        // This stands before the early continue, so the boot block's bytes are checked for refused
        // merges too.
        EXPECT_EQ(boot_block_units(), joined(boot_units));
        if (!c.result) {
            expect_image_unchanged();
            continue;
        }
        // The whole module is compared byte for byte, so the order of the units and the absence of
        // anything after the last one are checked along with their contents.
        EXPECT_EQ(module_data(), joined(*c.result));
        // The boot block's units are shown and left alone.
        EXPECT_NE(result.out.find("  BB 00000633  00000004 00000003 2003-07-14 in the boot block, not changed\n"),
                  std::string::npos);
        // A merge changes bytes of the image, so the check bytes must have been brought up to date
        // with it.
        expect_check_bytes();
    }
}

TEST_F(MicrocodeUpdate, RemovesUnitsBySignatureAndFlags) {
    // Two units share the signature 0x652 and differ in their flags, which lets the cases tell a
    // selector with flags from one without.
    const std::vector<U> three = {{0x652, 0x01, 0x17}, {0x686, 0x02, 0x2A}, {0x652, 0x10, 0x05}};
    struct Case {
        std::string selector;
        std::optional<std::vector<U>> result;  // nothing: no module is left
        int exit_code;
    };
    // The numbers are read as hex, with or without 0x and leading zeros. 0x652 alone takes out
    // both units of that signature, while 00000652,0x10 takes only the last. A selector that
    // matches nothing and one that isn't a number both give exit code 1 and leave all three units.
    const Case cases[] = {
        {"0x652", std::vector<U>{{0x686, 0x02, 0x2A}}, 0},
        {"00000652,0x10", std::vector<U>{{0x652, 0x01, 0x17}, {0x686, 0x02, 0x2A}}, 0},
        {"686,2", std::vector<U>{{0x652, 0x01, 0x17}, {0x652, 0x10, 0x05}}, 0},
        {"999", three, 1},
        {"0x652,zz", three, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        write_image_with(three);
        const RunResult result = kesto({"/ucodedel", c.selector});
        EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
        // The failing cases name the starting units as their result, so this one line also checks
        // that a refused removal changes nothing.
        EXPECT_EQ(module_data(), joined(*c.result));
        if (c.exit_code == 0) expect_check_bytes();
    }
    // The last units going take the module with them.
    write_image_with(std::vector<U>{{0x652, 0x01, 0x17}});
    const RunResult result = kesto({"/ucodedel", "652"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // No module at all is expected, which is not the same as a module with no data in it.
    EXPECT_EQ(module_data(), std::nullopt);
    EXPECT_NE(result.out.find("   - 00000652  00000001 00000017 2003-07-14 removed\n"), std::string::npos) << result.out;
    expect_check_bytes();
}

TEST_F(MicrocodeUpdate, FilesOfOneRunMergeInTheirOrderAndATurnAfterAFailureStillRuns) {
    write_image_with(std::vector<U>{{0x652, 0x01, 0x17}});
    write_file("a.bin", joined({{0x6B1, 0x20, 0x10}}));
    // The first unit is newer than the one in a.bin, and the second is older than the one already
    // in the image, so this file both replaces and is kept out.
    write_file("b.bin", joined({{0x6B1, 0x20, 0x11}, {0x652, 0x01, 0x16}}));
    const RunResult result = kesto({"/ucode", "a.bin", "/ucode", "missing.bin", "/ucode", "b.bin"});
    // One missing file decides the exit code of the run, although the turns before and after it
    // succeed.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "kesto: missing.bin: can't be read; no micro code is changed\n");
    // The row names 00000010 as the old revision. The image had no such unit at the start, so this
    // can only come from a.bin, merged earlier in the same run.
    EXPECT_NE(result.out.find("  2. 000006B1  00000020 00000011 2003-07-14 replaced 00000010->00000011\n"),
              std::string::npos) << result.out;
    // The older 0x16 was kept out, and 0x6B1 appears once, with the later file's revision.
    EXPECT_EQ(module_data(), joined({{0x652, 0x01, 0x17}, {0x6B1, 0x20, 0x11}}));
    expect_check_bytes();
}

TEST_F(MicrocodeUpdate, AModuleWhoseUnitsCannotBeTrustedIsNotMergedInto) {
    MicrocodeUnitPlan broken;
    broken.valid_sum = false;
    Bytes with_broken = joined({{0x652, 0x01, 0x17}});
    const Bytes bad = microcode_unit(broken);
    with_broken.insert(with_broken.end(), bad.begin(), bad.end());
    Bytes with_tail = joined({{0x652, 0x01, 0x17}});
    // One whole unit of 2048 bytes and 952 bytes of 0xFF: the unit itself is sound, but 3000 is no
    // multiple of 2048.
    with_tail.resize(3000, 0xFF);
    const std::pair<Bytes, std::string> cases[] = {
        {with_broken, "kesto: the unit at offset 00000800h of the micro code module (module 2) does not add up to 0 "
                      "(bad checksum); /cpucode replaces the whole module; no micro code is changed\n"},
        {with_tail, "kesto: the micro code module (module 2) holds 3000 bytes, no whole number of 2048-byte units; no "
                    "micro code is changed\n"},
    };
    // The file to merge is sound, so each refusal below must come from the state of the module in
    // the image.
    write_file("units.bin", joined({{0x6B1, 0x20, 0x10}}));
    for (const auto& [data, message] : cases) {
        // The modules are set directly because write_image_with takes lists of units, and neither
        // a broken sum nor a torn tail can be expressed that way.
        plan.modules = {stored_member(counting(300), "OEM.BIN", 0x4012, 0),
                        stored_member(data, "UPDATES.BIN", kMicrocodeSegment, 0)};
        write_image();
        const RunResult result = kesto({"/ucode", "units.bin"});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, message);
        expect_image_unchanged();
    }
}

TEST_F(MicrocodeUpdate, ListsEveryUnitAndJsonCarriesDateAndDataSize) {
    // This unit's date differs from the default the boot block's units carry, so a date taken from
    // the wrong unit would show.
    write_image_with(std::vector<U>{{0x652, 0x01, 0x17, 0x12312001}});
    const RunResult list = kesto({"/ucodelist"});
    EXPECT_EQ(list.exit_code, 0);
    // The output is compared whole, so column widths count. The offset of a module's unit is
    // counted within the unpacked module, that of a boot block unit within the image: 00078000,
    // then 800h further 00078800.
    EXPECT_EQ(list.out,
              "KESTO V6.06\n"
              "Micro code units of image.bin\n"
              " Where      Offset   Signature Flags    Revision Date       Size Check\n"
              " module 2   00000000 00000652  00000001 00000017 2001-12-31 2048 ok\n"
              " boot block 00078000 00000633  00000004 00000003 2003-07-14 2048 ok\n"
              " boot block 00078800 00000634  00000001 00000005 2003-07-14 2048 ok\n"
              "Units: 1 in the CPU micro code module, 2 in the boot block\n");
    expect_image_unchanged();
    const RunResult json = kesto({"/json"});
    EXPECT_NE(json.out.find("\"date\": \"2001-12-31\""), std::string::npos) << json.out;
    // 2000 bytes of data and the 48-byte header make up the 2048 bytes of the unit.
    EXPECT_NE(json.out.find("\"data_size\": 2000"), std::string::npos);
}

TEST_F(MicrocodeUpdate, TheIndependentToolListsWhatTheMergeLeftAndTheBootBlocksUnits) {
    const auto tool = iucode_tool();
    if (!tool) GTEST_SKIP() << "iucode_tool is not installed";
    write_image_with(std::vector<U>{{0x652, 0x01, 0x17}, {0x686, 0x02, 0x2A}});
    // The newer 0x686 unit has a date of its own, so the tool's listing also shows that the whole
    // unit was exchanged and not just its revision.
    write_file("units.bin", joined({{0x686, 0x02, 0x2B, 0x01152004}, {0x6B1, 0x20, 0x10}}));
    ASSERT_EQ(kesto({"/ucode", "units.bin"}).exit_code, 0);
    // The tool is given the module's data as the program takes it out, since it can't find packed
    // units in the image.
    ASSERT_EQ(kesto({"/get", "cpu", "module.bin"}).exit_code, 0);
    const std::vector<U> expected = {{0x652, 0x01, 0x17}, {0x686, 0x02, 0x2B, 0x01152004}, {0x6B1, 0x20, 0x10}};
    const RunResult listed = run_program({*tool, "-L", "module.bin"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(tool_lines(listed.out), expected_tool_lines(expected)) << listed.out;

    // What the listing shows of the module agrees with the tool, field for field.
    const RunResult list = kesto({"/ucodelist"});
    for (const U& u : expected) {
        char row[64];
        // The row starts at the signature, leaving out where the unit is and its offset, which the
        // tool's lines don't give either.
        std::snprintf(row, sizeof row, "%08X  %08X %08X %04X-%02X-%02X 2048 ok\n", u.signature, u.flags, u.revision,
                      u.date & 0xFFFF, u.date >> 24, (u.date >> 16) & 0xFF);
        EXPECT_NE(list.out.find(row), std::string::npos) << row << list.out;
    }

    // Searching the whole image finds the boot block's units, kept unpacked there; the module's
    // are packed.
    const RunResult raw = run_program({*tool, "-t", "r", "-L", kImageName});
    ASSERT_EQ(raw.exit_code, 0) << raw.err;
    // The lists must be equal, so a unit missing from the boot block and an extra one found
    // anywhere else in the image both fail.
    EXPECT_EQ(tool_lines(raw.out), expected_tool_lines(boot_units)) << raw.out;
}

}  // namespace
}  // namespace kesto
