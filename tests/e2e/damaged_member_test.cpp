// Members whose few packed bytes claim a huge component: a turn that has to unpack one (the listing's
// micro code table, the same-device test of an add, an extract) fails at once with a message, writes
// no more than 16 MB, leaves no file of its own behind, and the run goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

namespace fs = std::filesystem;

// A 35-byte lh5 member: a 28-byte header (the name "B"), six zero bytes of packed data and the
// terminator. Past its data the stream reads zero bits, which decode as literals without end.
Bytes bomb(uint32_t unpacked_size, uint16_t segment) {
    return member_with_sizes("-lh5-", Bytes(6, 0), unpacked_size, "B", segment, 0);
}

// Runs kesto on the image under a limit on the size of the files it writes, a little over 16 MB:
// the tool ignores SIGXFSZ, so a longer write would fail and end the run with "Unable to write".
RunResult run_with_file_limit(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv = {"bash", "-c", "ulimit -f 17000 && exec \"$0\" \"$@\"", kesto_binary(), kImageName};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, input);
}

using DamagedMember = E2eTest;

TEST_F(DamagedMember, EveryTurnThatUnpacksABombFailsAtOnceAndTheRunGoesOn) {
    write_file("add.rom", pci_option_rom(2, 0x1AF4, 0x1000, 0x55));
    const struct {
        uint32_t unpacked_size;
        std::string message;
    } bombs[] = {
        {1u << 30, "B unpacks to more than 16 MB; refused."},
        {0xFFFFFFFF, "B unpacks to more than 16 MB; refused."},
        {16u << 20, "B is damaged: its data ends early."},
    };
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string what;  // the text around the message
    } turns[] = {
        {{"/err", "/d"}, "", "\n%s Its micro code units are missing from the table.\n"},
        // The same-device test unpacks the PCI module in the image.
        {{"/err", "/pci", "add.rom", "/d"}, "", "%\n%s\n"},
        {{"/err", "/pci", "extract", "/d"}, "out.bin\n", "Enter an extract file Name :(B) %s\n"},
    };
    for (const auto& b : bombs) {
        plan.modules = {bomb(b.unpacked_size, 0x4001), bomb(b.unpacked_size, 0x4086)};
        ASSERT_EQ(plan.modules[0].size(), 35u);
        write_image();
        for (const auto& t : turns) {
            SCOPED_TRACE(t.args[1] + " with " + std::to_string(b.unpacked_size));
            const auto start = std::chrono::steady_clock::now();
            const RunResult run = run_with_file_limit(t.args, t.input);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            std::string expected = t.what;
            expected.replace(expected.find("%s"), 2, b.message);
            EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
            // The turn is recorded as failed; a /d behind it still lists the image.
            EXPECT_EQ(run.exit_code, 1) << run.out;
            EXPECT_NE(run.out.find("have some error."), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("BIOS component ********"), std::string::npos) << run.out;
            expect_image_unchanged();
            // Only the copy of the micro code member that a listing leaves, and the prepared module.
            for (const std::string& name : dir.files()) {
                EXPECT_TRUE(name == kImageName || name == "add.rom" || name == "bios.rom" || name == "FILE_BUF.BIN")
                    << name;
                EXPECT_LT(fs::file_size(name), 1u << 20) << name;
            }
            fs::remove("FILE_BUF.BIN");
            fs::remove("bios.rom");
        }
    }
}

}  // namespace
}  // namespace kesto::test
