// The micro code unit format: the sum of its words, the header fields that must be set, and the
// package text of its flags.
#include <gtest/gtest.h>

#include "codec/little_endian.h"
#include "formats/microcode_unit.h"
#include "tests/support/image_builder.h"

namespace kesto {
namespace {

using test::Bytes;
using test::microcode_unit;

TEST(MicrocodeUnit, SumAndRequiredFieldsDecideWhetherAUnitIsShown) {
    const Bytes sound = microcode_unit(0x13, 0x0652, 1);
    EXPECT_TRUE(microcode_sum_holds(sound.data()));
    EXPECT_TRUE(microcode_fields_present(sound.data()));
    EXPECT_TRUE(microcode_unit_passes(sound.data()));

    const Bytes bad_sum = microcode_unit(0x13, 0x0652, 1, false);
    EXPECT_FALSE(microcode_sum_holds(bad_sum.data()));
    EXPECT_TRUE(microcode_fields_present(bad_sum.data()));
    EXPECT_FALSE(microcode_unit_passes(bad_sum.data()));

    // Each required field at 0 fails the unit, even with the sum mended through another word.
    for (const size_t field : {0, 4, 8, 12, 16, 20}) {
        SCOPED_TRACE(field);
        Bytes unit = sound;
        const uint32_t value = load_le32(unit.data() + field);
        store_le32(unit.data() + field, 0);
        store_le32(unit.data() + 44, load_le32(unit.data() + 44) + value);
        EXPECT_TRUE(microcode_sum_holds(unit.data()));
        EXPECT_FALSE(microcode_fields_present(unit.data()));
        EXPECT_FALSE(microcode_unit_passes(unit.data()));
    }
    // The flags and the reserved fields may be 0.
    Bytes unit = sound;
    const uint32_t flags = load_le32(unit.data() + microcode_field::processor_flags);
    store_le32(unit.data() + microcode_field::processor_flags, 0);
    store_le32(unit.data() + 44, load_le32(unit.data() + 44) + flags);
    EXPECT_TRUE(microcode_unit_passes(unit.data()));
}

TEST(MicrocodeUnit, PackageTextByTheWholeFlagsByte) {
    const std::pair<uint8_t, const char*> cases[] = {
        {1, "SLOT1 "}, {2, "MOBILE"}, {8, "MOBILE"}, {4, "SLOT2 "}, {16, "PPGA  "}, {0x11, "SLOT1 "}, {0, "SLOT1 "},
    };
    for (const auto& [flags, text] : cases) EXPECT_EQ(package_text(flags), text) << int{flags};
}

}  // namespace
}  // namespace kesto
