// /check, /json and /extractall on images that a user does not trust yet: members that each claim
// 16 MB of zeros, bounded in time, in memory and on disk, and bytes that are no image at all,
// which /extractall judges as /check does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_test.h"
#include "tests/support/sample_data.h"

namespace kesto::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Gives the last line of the output.
std::string last_line(const std::string& out) {
    const size_t end = out.size() - (out.empty() || out.back() != '\n' ? 0 : 1);
    const size_t start = out.rfind('\n', end - 1);
    return out.substr(start + 1, end - start - 1);
}

// Gives the bytes of every file in the folder.
// Gives what the module files in the folder hold, the manifest and the picture left out.
uintmax_t module_bytes(const fs::path& folder) {
    uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".bin") total += entry.file_size();
    }
    return total;
}

class HostileImage : public E2eTest {
protected:
    // A 512 KB image of 276 members that each unpack to 16,000,000 zero bytes.
    void write_bomb() {
        const Bytes member = packed_member(Bytes(kZeros, 0), "ZERO.BIN", 0x4012, 0);
        plan.modules.assign(kMembers, member);
        write_image();
    }

    static constexpr size_t kMembers = 276;
    static constexpr size_t kZeros = 16000000;
    // What the modules of a 512 KB image may unpack to in all: 64 times its size.
    static constexpr uintmax_t kBound = 64 * 0x80000;
};

TEST_F(HostileImage, CheckAndJsonStopUnpackingAtTheBoundAndSaySo) {
    if (kSanitizedTool) GTEST_SKIP() << "a sanitized build is too slow for the time this test allows";
    write_bomb();
    for (const char* option : {"/check", "/json"}) {
        SCOPED_TRACE(option);
        const Clock::time_point start = Clock::now();
        const RunResult run = kesto({option});
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(run.exit_code, std::string(option) == "/check" ? 1 : 0) << run.err;
        EXPECT_NE(run.out.find("data not verified: the modules unpack to more than 33554432 bytes"), std::string::npos);
    }
    const RunResult checked = kesto({"/check"});
    // The system BIOS and two members fit; the third passes the bound, and so does every later one.
    EXPECT_EQ(last_line(checked.out), std::to_string(kMembers + 1) + " modules, " + std::to_string(kMembers - 2) +
                                          " faults");
    EXPECT_NE(checked.out.find("   2. "), std::string::npos);
    EXPECT_NE(checked.out.find("ZERO.BIN: sound\n   3. "), std::string::npos) << checked.out.substr(0, 2000);
}

TEST_F(HostileImage, ExtractAllHoldsOneChunkAndStopsAtTheBound) {
    if (!have_program("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    if (kSanitizedTool) GTEST_SKIP() << "a sanitized build reserves more address space than the limit this test sets";
    write_bomb();
    // Far less address space than one module's 16 MB times the modules.
    const RunResult run = run_program({"prlimit", "--as=" + std::to_string(160 << 20), kesto_binary(), kImageName,
                                       "/extractall", "out"});
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_LE(module_bytes("out"), kBound + 4 * 65536) << run.out;
    EXPECT_TRUE(fs::exists("out/02-oem0.bin"));
    EXPECT_EQ(fs::file_size("out/02-oem0.bin"), kZeros);
    EXPECT_FALSE(fs::exists("out/04-oem0.bin"));
    EXPECT_NE(run.out.find("  stopped: the modules unpack to more than 33554432 bytes; 273 modules not written\n"),
              std::string::npos)
        << run.out.substr(0, 2000);
    EXPECT_EQ(last_line(run.out), "4 modules written, 274 damaged");
    const Bytes manifest_bytes = read_file("out/manifest.json").value_or(Bytes{});
    const std::string manifest(manifest_bytes.begin(), manifest_bytes.end());
    EXPECT_NE(manifest.find("\"sound\": false"), std::string::npos);
    EXPECT_NE(manifest.find("\"file\": null"), std::string::npos);
}

// /extractall gives the verdict of /check: bytes that are no image have faults of the image as a
// whole, though no module is found.
TEST_F(HostileImage, ExtractAllOfRandomBytesFindsTheFaultsThatCheckFinds) {
    write_file(kImageName, random_bytes(0x20000));
    const RunResult checked = kesto({"/check"});
    const RunResult extracted = kesto({"/extractall", "out"});
    EXPECT_EQ(checked.exit_code, 1) << checked.out;
    EXPECT_EQ(extracted.exit_code, 1) << extracted.out;
    const std::string check_line = last_line(checked.out);
    const std::string faults = check_line.substr(check_line.find(", ") + 2);
    EXPECT_EQ(last_line(extracted.out), "0 modules written, " + faults + " of the image") << extracted.out;
}

}  // namespace
}  // namespace kesto::test
