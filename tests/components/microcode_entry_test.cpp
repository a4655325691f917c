// The micro code cells: which units are shown and how cells share the rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/little_endian.h"
#include "components/microcode_table.h"
#include "tests/support/captured_console.h"
#include "tests/support/image_builder.h"

namespace kesto {
namespace {

using test::Bytes;
using test::microcode_unit;

// Shows the units one after the other from column 19; gives the output and the last column.
std::pair<std::string, int16_t> show_units(const std::vector<Bytes>& units) {
    test::CapturedConsole console;
    Bytes buffer;
    for (const Bytes& unit : units) buffer.insert(buffer.end(), unit.begin(), unit.end());
    int16_t column = kFirstSeparatorColumn;
    for (size_t at = 0; at < buffer.size(); at += kMicrocodeUnit) {
        column = show_microcode_entry(console.console(), buffer.data(), buffer.size(), at, column);
    }
    return {console.out(), column};
}

TEST(MicrocodeEntry, CellLayoutAndColumnsOfAFullRowAndAShortOne) {
    std::vector<Bytes> units;
    for (uint32_t i = 0; i < 5; ++i) units.push_back(microcode_unit(3 + i, 0x652 + i, i == 1 ? 2 : 1));
    const auto [out, column] = show_units(units);
    EXPECT_EQ(out,
              "SLOT1  03   0652  |  MOBILE 04   0653  |  SLOT1  05   0654  |  SLOT1  06   0655\n"
              "SLOT1  07   0656  |  ");
    EXPECT_EQ(column, 40);
}

TEST(MicrocodeEntry, UnitsThatFailTheSumOrHaveAZeroFieldAreSkipped) {
    std::vector<Bytes> units = {microcode_unit(1, 0x6A0, 1, false)};
    for (const size_t field : {0, 4, 8, 12, 16, 20}) {
        Bytes unit = microcode_unit(2, 0x6B0, 1);
        // Keeps the sum at 0 while the field becomes 0: the difference goes into the data.
        const uint32_t old = load_le32(unit.data() + field);
        store_le32(unit.data() + field, 0);
        store_le32(unit.data() + 1024, load_le32(unit.data() + 1024) + old);
        units.push_back(unit);
    }
    units.push_back(microcode_unit(0x1234, 0x10683, 16));
    const auto [out, column] = show_units(units);
    EXPECT_EQ(out, "PPGA   34   0683  |  ");
    EXPECT_EQ(column, 40);
}

TEST(MicrocodeEntry, AUnitThatIsNotWholeInTheBufferIsNotRead) {
    const Bytes unit = microcode_unit(1, 0x652, 1);
    test::CapturedConsole console;
    EXPECT_EQ(show_microcode_entry(console.console(), unit.data(), unit.size() - 1, 0, 19), 19);
    EXPECT_EQ(show_microcode_entry(console.console(), unit.data(), unit.size(), 1, 19), 19);
    EXPECT_EQ(show_microcode_entry(console.console(), unit.data(), unit.size(), 4096, 19), 19);
    EXPECT_EQ(console.out(), "");
}

}  // namespace
}  // namespace kesto
