// Files of micro code updates: binary units and the text form, every unit checked before any is
// taken, and a refusal that names the unit's offset (and line) and the check it failed.
#include <gtest/gtest.h>

#include <string>

#include "codec/little_endian.h"
#include "formats/microcode_file.h"
#include "tests/support/image_builder.h"

namespace kesto {
namespace {

using test::Bytes;
using test::microcode_unit;
using test::MicrocodeUnitPlan;

// Puts the parts end to end with nothing between them, so in a file that opens with a default unit
// the second part starts at byte 2048, which the messages below print as 00000800h.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Lets a test name just the fields it changes; the others keep the defaults of MicrocodeUnitPlan.
// The parameter is a plain function pointer, so a lambda passed here cannot capture.
MicrocodeUnitPlan with(void (*change)(MicrocodeUnitPlan&)) {
    MicrocodeUnitPlan plan;
    change(plan);
    return plan;
}

TEST(MicrocodeFile, BinaryUnitsAreReadWithTheirFields) {
    MicrocodeUnitPlan second;
    second.revision = 0x2A;
    second.signature = 0x106A5;
    second.platform_flags = 0x03;
    // Month, day and year are hexadecimal digits that read like decimal ones: 04, 06 and 2009 come
    // out below as 2009-04-06.
    second.date = 0x04062009;
    const MicrocodeFileUnits read = read_microcode_file(joined({microcode_unit(MicrocodeUnitPlan{}), microcode_unit(second)}));
    ASSERT_EQ(read.problem, "");
    ASSERT_EQ(read.units.size(), 2u);
    EXPECT_EQ(read.units[1].offset, 2048u);
    EXPECT_EQ(read.units[1].header.signature, 0x106A5u);
    EXPECT_EQ(read.units[1].header.platform_flags, 3u);
    EXPECT_EQ(read.units[1].header.revision, 0x2Au);
    // The header takes 48 of the 2048 bytes, which leaves 2000 for data.
    EXPECT_EQ(read.units[1].header.data_size, 2000u);
    EXPECT_EQ(read.units[1].header.total_size, 2048u);
    EXPECT_EQ(microcode_date_text(read.units[1].header.date), "2009-04-06");
}

TEST(MicrocodeFile, EveryCheckRefusesTheWholeFileNamingTheUnitAndTheCheck) {
    const Bytes sound = microcode_unit(MicrocodeUnitPlan{});
    // With 1984 bytes of data, 2048 - 48 - 1984 = 16 bytes remain behind them. That is less than
    // the 20 bytes of the table's own header, so the table counts as cut short.
    Bytes extended_short = microcode_unit(with([](MicrocodeUnitPlan& p) { p.data_size = 2000 - 16; p.total_size = 2048; }));
    struct Case {
        const char* what;
        Bytes second;  // follows a sound unit
        std::string problem;
    };
    // The sizes are chosen to fail one particular check: 976 + 48 = 1024 agrees with itself and is
    // refused for its length, while 2016 + 48 = 2064 is more than the total of 2048. The cuts fall
    // behind the 48-byte header (1000 bytes) and inside it (20 bytes).
    const Case cases[] = {
        {"header version", microcode_unit(with([](MicrocodeUnitPlan& p) { p.header_version = 2; })),
         "the unit at offset 00000800h has header version 2, not 1"},
        {"loader revision", microcode_unit(with([](MicrocodeUnitPlan& p) { p.loader_revision = 0; })),
         "the unit at offset 00000800h has loader revision 0, not 1"},
        {"broken sum", microcode_unit(with([](MicrocodeUnitPlan& p) { p.valid_sum = false; })),
         "the unit at offset 00000800h does not add up to 0 (bad checksum)"},
        {"other size", microcode_unit(with([](MicrocodeUnitPlan& p) { p.data_size = 976; p.total_size = 1024; p.length = 1024; })),
         "the unit at offset 00000800h is 1024 bytes long; the boards read units of 2048 bytes"},
        {"data past total", microcode_unit(with([](MicrocodeUnitPlan& p) { p.data_size = 2016; p.total_size = 2048; })),
         "the unit at offset 00000800h has a data size (2016) that does not fit its total size (2048)"},
        {"file cut short", Bytes(sound.begin(), sound.begin() + 1000),
         "the unit at offset 00000800h is cut short: its total size is 2048 bytes, 1000 are there"},
        {"cut in header", Bytes(sound.begin(), sound.begin() + 20),
         "the unit at offset 00000800h is cut short inside its header (20 bytes)"},
        {"zero date", microcode_unit(with([](MicrocodeUnitPlan& p) { p.date = 0; })),
         "the unit at offset 00000800h has 0 in its revision, date, signature or checksum field"},
        {"extended table cut short", extended_short,
         "the unit at offset 00000800h has a table of further signatures that is cut short or does not add up to 0"},
    };
    for (const Case& c : cases) {
        const MicrocodeFileUnits read = read_microcode_file(joined({sound, c.second}));
        EXPECT_EQ(read.problem, c.problem) << c.what;
        // The sound first unit must not come back either: one failed unit empties the whole
        // result.
        EXPECT_TRUE(read.units.empty()) << c.what;
    }
    // An empty file is a problem of its own, not a success without units.
    EXPECT_EQ(read_microcode_file({}).problem, "holds no micro code unit");
}

TEST(MicrocodeFile, AnExtendedSignatureTableThatAddsUpIsTaken) {
    // Data of 1968 bytes leave 32 bytes for the table: its header and one entry.
    MicrocodeUnitPlan plan;
    plan.data_size = 1968;
    plan.total_size = 2048;
    Bytes unit = microcode_unit(plan);
    // The table begins behind header and data, at 48 + 1968 = 2016, and runs to the end of the
    // unit.
    uint8_t* table = unit.data() + 48 + 1968;
    std::fill(table, table + 32, 0);
    store_le32(table, 1);               // one entry
    store_le32(table + 20, 0x0653);     // its signature
    store_le32(table + 24, 0x01);
    // The three words set above sum to 0x655, so this one becomes 0xFFFFF9AB and the 32-bit sum
    // wraps to 0. The words the fill left at 0 add nothing.
    store_le32(table + 4, 0u - (1 + 0x0653 + 0x01));  // the table adds up to 0
    // The unit's own sum is mended through its last reserved word.
    uint32_t sum = 0;
    // The sum runs over all 512 words, the table included, so the table must be final before this
    // point; a later change to it would upset the unit's sum again.
    for (size_t at = 0; at < 2048; at += 4) sum += load_le32(unit.data() + at);
    store_le32(unit.data() + 44, load_le32(unit.data() + 44) - sum);
    EXPECT_EQ(read_microcode_file(unit).problem, "");
    // Two entries would need 20 + 2 x 12 = 44 bytes where 32 are left. The raised count also
    // shifts both sums by 1, so the test asks for a refusal without fixing its wording.
    store_le32(table, 2);  // an entry more than the table holds
    EXPECT_NE(read_microcode_file(unit).problem, "");
}

TEST(MicrocodeFile, TheTextFormTakesWordsAndCommentsAndNamesTheLineOfAFault) {
    const Bytes units = joined({microcode_unit(MicrocodeUnitPlan{}), microcode_unit(with([](MicrocodeUnitPlan& p) { p.revision = 0x12; }))});
    std::string text = "; a line comment\n# another\n" + test::microcode_text(units) + "/* trailing\n comment */\n";
    const MicrocodeFileUnits read = read_microcode_file(text_bytes(text));
    ASSERT_EQ(read.problem, "");
    ASSERT_EQ(read.units.size(), 2u);
    EXPECT_EQ(read.units[0].bytes, Bytes(units.begin(), units.begin() + 2048));
    EXPECT_EQ(read.units[1].bytes, Bytes(units.begin() + 2048, units.end()));
    // Two comment lines, three of the block, one before each unit, 128 of words for the first.
    EXPECT_EQ(read.units[1].line, 2u + 3 + 1 + 128 + 1 + 1);

    // Without the two leading comment lines of the text above, the second unit's words start two
    // lines earlier: 3 + 1 + 128 + 1 + 1 = 134.
    const Bytes broken = joined({microcode_unit(MicrocodeUnitPlan{}), microcode_unit(with([](MicrocodeUnitPlan& p) { p.valid_sum = false; }))});
    EXPECT_EQ(read_microcode_file(text_bytes(test::microcode_text(broken))).problem,
              "the unit at offset 00000800h (line 134) does not add up to 0 (bad checksum)");

    // A word is refused for a digit that is not hexadecimal or for a ninth digit. An unclosed
    // comment is reported at the line that opens it, not at the end of the text, and a text of
    // comments alone gives the same problem as an empty file.
    const std::pair<std::string, std::string> refused[] = {
        {"0x00000001, 0x0000001g,\n", "line 1 holds \"0x0000001g\", which is no 32-bit hexadecimal word"},
        {"0x1,\n0x123456789\n", "line 2 holds \"0x123456789\", which is no 32-bit hexadecimal word"},
        {"0x1, /* open\n\n", "line 1 opens a comment that is never closed"},
        {"/* only a comment */\n", "holds no micro code unit"},
    };
    for (const auto& [source, problem] : refused) EXPECT_EQ(read_microcode_file(text_bytes(source)).problem, problem) << source;
}

TEST(MicrocodeFile, RevisionsCountSignedAndFlagsOverlapByACommonBit) {
    EXPECT_TRUE(revision_newer(0x12, 0x11));
    EXPECT_FALSE(revision_newer(0x11, 0x11));
    // As a signed number 0xFFFFFFFE is -2, so revision 1 is the newer one; an unsigned comparison
    // would turn this around.
    EXPECT_TRUE(revision_newer(0x01, 0xFFFFFFFE));  // a pre-release is older than any release
    EXPECT_TRUE(platform_flags_overlap(0x03, 0x02));
    EXPECT_FALSE(platform_flags_overlap(0x01, 0x02));
    // Two empty flag fields have no bit in common and still match; 0 against a set flag does not.
    EXPECT_TRUE(platform_flags_overlap(0, 0));
    EXPECT_FALSE(platform_flags_overlap(0, 0x01));
    // The prefix, leading zeros and the case of the digits make no difference, but at least one
    // digit must follow the prefix and eight are the most.
    EXPECT_EQ(read_hex_word("0x000106A5"), 0x106A5u);
    EXPECT_EQ(read_hex_word("106a5"), 0x106A5u);
    EXPECT_FALSE(read_hex_word("0x"));
    EXPECT_FALSE(read_hex_word("123456789"));
}

}  // namespace
}  // namespace kesto
