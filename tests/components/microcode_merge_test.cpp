// The merge of micro code units into an image's, unit by unit: which unit stays, comes in, takes a
// place or is kept out, and the table that says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/microcode_merge.h"
#include "tests/support/captured_console.h"
#include "tests/support/image_builder.h"

namespace kesto {
namespace {

using test::MicrocodeUnitPlan;

// Checks merging, removal and the result table on units built in memory from a signature, platform
// flags and a revision. Small helpers turn short number lists into units and turn results back
// into strings and fates, so that a case fits on a line or two. The merge gives both the resulting
// units and the rows telling what became of them, and the two are compared separately. The header
// of a built unit is read back from its bytes, so the fields compared have passed through the real
// header reader.
MicrocodeUnit unit(uint32_t signature, uint32_t flags, uint32_t revision) {
    MicrocodeUnitPlan plan;
    plan.signature = signature;
    plan.platform_flags = flags;
    plan.revision = revision;
    const auto bytes = test::microcode_unit(plan);
    return {bytes, read_microcode_header(bytes.data()), 0, std::nullopt};
}

// A unit as the cases write it: signature, flags, revision.
struct U {
    uint32_t signature, flags, revision;
};

// Keeps the order of the list, which matters because the merge result is compared by position.
std::vector<MicrocodeUnit> units(const std::vector<U>& list) {
    std::vector<MicrocodeUnit> made;
    for (const U& u : list) made.push_back(unit(u.signature, u.flags, u.revision));
    return made;
}

// The result of a merge as "signature/flags/revision" of the units, in order.
std::vector<std::string> shown(const std::vector<MicrocodeUnit>& list) {
    std::vector<std::string> out;
    // Three numbers of at most 8 hexadecimal digits, two slashes and the final zero need 27 bytes,
    // so 40 cannot be overrun.
    char text[40];
    for (const MicrocodeUnit& u : list) {
        std::snprintf(text, sizeof text, "%X/%X/%X", u.header.signature, u.header.platform_flags, u.header.revision);
        out.push_back(text);
    }
    return out;
}

// Gives the fates in row order. In the expected lists the rows of the resulting units come first,
// in image order, and those of units kept out follow.
std::vector<UnitFate> fates(const MicrocodeMerge& merge) {
    std::vector<UnitFate> out;
    for (const UnitRow& row : merge.rows) out.push_back(row.fate);
    return out;
}

// Two units are for the same processor when their signatures are equal and their flags share a
// bit. Flags 1 and 2 share none, so revision 0x10 is added beside 0x17, while 3 overlaps both and
// must be newer than each of them to come in.
TEST(MicrocodeMerge, EachUnitIsAddedReplacesOrIsKeptOutBySignatureFlagsAndRevision) {
    using F = UnitFate;
    struct Case {
        const char* what;
        std::vector<U> image, incoming;
        bool downgrade;
        std::vector<std::string> result;
        std::vector<UnitFate> fates;
    };
    // Revisions compare as signed numbers: 0xFFFFFFFF is -1 and gives way to 1. When one unit
    // replaces two, it takes the first place and the second unit goes without a row of its own.
    // Among incoming units, the one that loses to a later one gets a kept_out row. Forcing an
    // equal revision counts as replaced, and only a lower one as downgraded.
    const Case cases[] = {
        {"new signature is appended", {{0x652, 1, 0x17}}, {{0x686, 2, 0x2A}}, false, {"652/1/17", "686/2/2A"}, {F::kept, F::added}},
        {"newer revision takes the place", {{0x652, 1, 0x17}, {0x686, 2, 0x2A}}, {{0x652, 1, 0x18}}, false,
         {"652/1/18", "686/2/2A"}, {F::replaced, F::kept}},
        {"older revision is kept out", {{0x652, 1, 0x17}}, {{0x652, 1, 0x16}}, false, {"652/1/17"}, {F::kept, F::kept_out}},
        {"equal revision is kept out", {{0x652, 1, 0x17}}, {{0x652, 1, 0x17}}, false, {"652/1/17"}, {F::kept, F::kept_out}},
        {"overlapping flags are the same processor", {{0x652, 0x03, 0x17}}, {{0x652, 0x02, 0x18}}, false, {"652/2/18"}, {F::replaced}},
        {"disjoint flags are another processor", {{0x652, 0x01, 0x17}}, {{0x652, 0x02, 0x10}}, false,
         {"652/1/17", "652/2/10"}, {F::kept, F::added}},
        {"a unit overlapping two takes the first place", {{0x652, 0x01, 0x17}, {0x686, 1, 1}, {0x652, 0x02, 0x15}},
         {{0x652, 0x03, 0x20}}, false, {"652/3/20", "686/1/1"}, {F::replaced, F::kept}},
        {"one newer unit does not pass a newer overlap", {{0x652, 0x01, 0x17}, {0x652, 0x02, 0x30}}, {{0x652, 0x03, 0x20}},
         false, {"652/1/17", "652/2/30"}, {F::kept, F::kept, F::kept_out}},
        {"forced, an older revision takes the place", {{0x652, 1, 0x17}}, {{0x652, 1, 0x16}}, true, {"652/1/16"}, {F::downgraded}},
        {"forced, an equal revision takes the place", {{0x652, 1, 0x17}}, {{0x652, 1, 0x17}}, true, {"652/1/17"}, {F::replaced}},
        {"the later of two new units wins", {}, {{0x652, 1, 0x17}, {0x652, 1, 0x19}}, false, {"652/1/19"}, {F::added, F::kept_out}},
        {"forced, the later of two new units wins", {{0x652, 1, 0x10}}, {{0x652, 1, 0x19}, {0x652, 1, 0x17}}, true,
         {"652/1/17"}, {F::replaced, F::kept_out}},
        {"a pre-release revision is older", {{0x652, 1, 0xFFFFFFFF}}, {{0x652, 1, 0x01}}, false, {"652/1/1"}, {F::replaced}},
        {"an image without units takes them all", {}, {{0x652, 1, 0x17}, {0x686, 2, 0x2A}}, false, {"652/1/17", "686/2/2A"},
         {F::added, F::added}},
    };
    for (const Case& c : cases) {
        const MicrocodeMerge merge = merge_microcode(units(c.image), units(c.incoming), c.downgrade);
        EXPECT_EQ(shown(merge.units), c.result) << c.what;
        // Checked apart from the units because equal results can have different fates: a forced
        // equal revision leaves "652/1/17" just as a refused one does.
        EXPECT_EQ(fates(merge), c.fates) << c.what;
    }
}

// Without flags each unit of the signature goes; with 0x10 only the third does, since 0x01 & 0x10
// is 0. A signature that is not there leaves the list whole.
TEST(MicrocodeMerge, RemovalTakesTheSignatureOrOnlyItsOverlappingFlags) {
    const auto image = units({{0x652, 0x01, 0x17}, {0x686, 0x02, 0x2A}, {0x652, 0x10, 0x05}});
    EXPECT_EQ(shown(remove_microcode(image, 0x652, std::nullopt).units), std::vector<std::string>{"686/2/2A"});
    EXPECT_EQ(shown(remove_microcode(image, 0x652, 0x10).units), (std::vector<std::string>{"652/1/17", "686/2/2A"}));
    EXPECT_EQ(shown(remove_microcode(image, 0x999, std::nullopt).units).size(), 3u);

    // The outer optional tells whether the text is a selector at all, the inner one whether it
    // names flags. Numbers are hexadecimal with or without 0x, so "10" means 0x10. A comma must be
    // followed by flags, and a second comma is refused.
    const std::pair<const char*, std::optional<std::pair<uint32_t, std::optional<uint32_t>>>> selectors[] = {
        {"0x652", {{0x652, std::nullopt}}}, {"000106a5,0x3", {{0x106A5, 3}}}, {"106A5,10", {{0x106A5, 0x10}}},
        {"652,", std::nullopt}, {"xyz", std::nullopt}, {"", std::nullopt}, {"0x652,0x1,2", std::nullopt},
    };
    for (const auto& [text, expected] : selectors) {
        const auto selector = read_unit_selector(text);
        // Must be an ASSERT: after it both sides are known to be filled or empty together, so the
        // reads of expected below are valid once selector is.
        ASSERT_EQ(selector.has_value(), expected.has_value()) << text;
        if (!selector) continue;
        EXPECT_EQ(selector->signature, expected->first) << text;
        EXPECT_EQ(selector->flags, expected->second) << text;
    }
}

TEST(MicrocodeMerge, TheTableGivesEveryUnitItsFieldsAndWhatBecameOfIt) {
    const MicrocodeMerge merge = merge_microcode(units({{0x652, 1, 0x17}, {0x686, 2, 0x2A}}),
                                                 units({{0x686, 2, 0x2B}, {0x6B1, 0x20, 0x10}, {0x652, 1, 0x16}}), false);
    std::vector<UnitRow> rows = merge.rows;
    // Rows added by hand to show wordings this merge does not produce. The other revision, 0x18,
    // is below the row's own 0x19, so "not newer than" would not fit and the line speaks of a
    // later file.
    rows.push_back({UnitFate::kept_out, unit(0x652, 1, 0x19).header, {0x18}});
    rows.push_back({UnitFate::boot_block, unit(0x633, 0x04, 0x03).header, {}});
    test::CapturedConsole console;
    print_unit_rows(console.console(), rows);
    // Only units of the resulting image are numbered; those kept out have a dash and boot block
    // units BB. The date comes from the builder's defaults, as the unit helper sets none.
    EXPECT_EQ(console.out(),
              " No. Signature Flags    Revision Date       Result\n"
              "  1. 00000652  00000001 00000017 2003-07-14 kept\n"
              "  2. 00000686  00000002 0000002B 2003-07-14 replaced 0000002A->0000002B\n"
              "  3. 000006B1  00000020 00000010 2003-07-14 added\n"
              "   - 00000652  00000001 00000016 2003-07-14 kept out: not newer than 00000017\n"
              "   - 00000652  00000001 00000019 2003-07-14 kept out: a later file brought 00000018\n"
              "  BB 00000633  00000004 00000003 2003-07-14 in the boot block, not changed\n");
}

}  // namespace
}  // namespace kesto
