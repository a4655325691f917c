// Every prepared module file is a valid one-member LZH archive for independent LZH tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/file_codec.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "tests/support/sample_data.h"
#include "tests/support/test_files.h"

namespace kesto::test {
namespace {

// The name is both the member name stored in the archive and the file name looked for after
// extraction.
struct Sample {
    std::string name;
    Bytes data;
};

// Sizes run from no bytes at all to 3 MiB, with data that ranges from a single repeated byte to
// random bytes.
std::vector<Sample> generated_samples() {
    return {{"EMPTY.BIN", {}},
            {"ONE.BIN", {0x5A}},
            {"TEXT.TXT", text_like(100000)},
            {"CODE.BIN", binary_like(70000)},
            {"ZERO.BIN", Bytes(1 << 20, 0)},
            {"RANDOM.BIN", random_bytes(65536)},
            {"LONG.TXT", text_like(3 << 20, 9)}};
}

// Gives a number as lhasa's listing shows it, between blanks.
std::string listed_number(uint64_t n) {
    // The blanks keep a number from being found inside a longer one: " 100 " does not occur in "
    // 1000 ".
    std::string text(1, ' ');
    text.append(std::to_string(n));
    text.push_back(' ');
    return text;
}

// Packs the sample, then has lhasa test, list and extract it and 7zz extract it.
void check_with_lzh_tools(const Sample& sample) {
    SCOPED_TRACE(sample.name);
    ScratchDir dir;
    write_file("source.bin", sample.data);
    CapturedCodec captured;
    std::string source = "source.bin";
    pack_module(captured.codec, source, sample.name, "4001:0", "bios.rom");

    const RunResult tested = run_program({"lhasa", "tq", "bios.rom"});
    EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;

    const RunResult listed = run_program({"lhasa", "v", "bios.rom"});
    EXPECT_EQ(listed.exit_code, 0);
    const auto module = read_file("bios.rom").value();
    // The packed size expected in the listing comes from the module's own header, since it depends
    // on how well the sample packs.
    const auto header = decode_module_header(module.data(), module.size());
    // A failure here leaves only this function, so the caller's loop still goes on to the next
    // sample.
    ASSERT_TRUE(header);
    EXPECT_NE(listed.out.find(sample.name), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(listed_number(header->packed_size)), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(listed_number(sample.data.size())), std::string::npos) << listed.out;

    EXPECT_EQ(run_program({"lhasa", "xqfw=by_lhasa", "bios.rom"}).exit_code, 0);
    // A file that was not extracted gives no value, which differs even from the empty sample's
    // data.
    EXPECT_EQ(read_file("by_lhasa/" + sample.name), sample.data);
    EXPECT_EQ(run_program({"7zz", "x", "-y", "-oby_7zz", "bios.rom"}).exit_code, 0);
    EXPECT_EQ(read_file("by_7zz/" + sample.name), sample.data);
}

bool have_lzh_tools() { return have_program("lhasa") && have_program("7zz"); }

TEST(Interop, GeneratedDataPacksIntoArchivesThatLzhToolsAccept) {
    // GTEST_SKIP returns from the function it stands in, so it has to be in the test body for the
    // loop to be skipped.
    if (!have_lzh_tools()) GTEST_SKIP() << "lhasa or 7zz is not installed";
    for (const Sample& sample : generated_samples()) check_with_lzh_tools(sample);
}

TEST(Interop, SystemOptionRomsPackIntoArchivesThatLzhToolsAccept) {
    if (!have_lzh_tools()) GTEST_SKIP() << "lhasa or 7zz is not installed";
    const auto roms = system_option_roms();
    // Without this an empty list would pass with nothing checked.
    if (roms.empty()) GTEST_SKIP() << "no option ROMs of the seabios or ipxe-qemu packages";
    for (const auto& rom : roms) {
        check_with_lzh_tools({"OPTION.ROM", read_file(rom).value()});
    }
}

}  // namespace
}  // namespace kesto::test
