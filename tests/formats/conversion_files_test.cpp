#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/logo_bitmap.h"
#include "formats/mib_text.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using test::Bytes;

// One conversion with a source it accepts.
struct Conversion {
    const char* name;
    ConversionResult (*convert)(const std::string& source_path, const std::string& target_path);
    Bytes good_source;
};

// Gives a one-row 8 x 1 bitmap with two colours.
Bytes small_bitmap() {
    Bytes bitmap(118 + 4);
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    bitmap[10] = 118;
    bitmap[14] = 40;
    bitmap[18] = 8;
    bitmap[22] = 1;
    bitmap[26] = 1;
    bitmap[28] = 4;
    bitmap[56] = 0xFF;  // colour 1 red
    bitmap[118] = 0x01;
    return bitmap;
}

const std::vector<Conversion>& conversions() {
    static const std::vector<Conversion> all = {
        {"logo", convert_logo_bitmap, small_bitmap()},
        // Any readable bytes are a document.
        {"mib", convert_mib_text, {0x00, 0x01, 0x80, 0xFE, 0x0D, 0x09, 0x0A, 0x7F}},
    };
    return all;
}

// Checks a refusal: it starts with the words given, is one line, and no target was made.
void expect_refusal(const ConversionResult& result, const std::string& start) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.problem.rfind(start, 0), 0u) << result.problem;
    EXPECT_EQ(result.problem.find('\n'), std::string::npos) << result.problem;
    EXPECT_FALSE(test::file_exists("target"));
}

TEST(Conversions, RefuseUnopenableSourceAndUnwritableTarget) {
    for (const Conversion& conversion : conversions()) {
        SCOPED_TRACE(conversion.name);
        test::ScratchDir scratch;
        expect_refusal(conversion.convert("missing\nname", "target"), "Can't open missing?name: ");
        std::filesystem::create_directory("folder");
        // No regular file is opened: a folder is refused like a FIFO or a device.
        expect_refusal(conversion.convert("folder", "target"), "Can't open folder: ");
        test::write_file("source", conversion.good_source);
        expect_refusal(conversion.convert("source", "no/such/target"), "Can't create no/such/target: ");
        EXPECT_TRUE(conversion.convert("source", "target").ok);
    }
}

// A user's file may carry the target's name: it is read whole before it is rewritten.
TEST(Conversions, TargetNamedLikeItsSource) {
    for (const Conversion& conversion : conversions()) {
        SCOPED_TRACE(conversion.name);
        test::ScratchDir scratch;
        test::write_file("copy", conversion.good_source);
        ASSERT_TRUE(conversion.convert("copy", "expected").ok);
        test::write_file("same", conversion.good_source);
        ASSERT_TRUE(conversion.convert("same", "same").ok);
        EXPECT_EQ(test::read_file("same"), test::read_file("expected"));
    }
}

// A target that cannot take all the bytes is not left behind half written. The write
// fails in a child process whose file size limit is a few bytes.
TEST(Conversions, FailedWriteLeavesNoTarget) {
    for (const Conversion& conversion : conversions()) {
        SCOPED_TRACE(conversion.name);
        test::ScratchDir scratch;
        test::write_file("source", conversion.good_source);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{16, 16};
            setrlimit(RLIMIT_FSIZE, &limit);
            ConversionResult result = conversion.convert("source", "target");
            bool reported = !result.ok && result.problem.rfind("Can't write target: ", 0) == 0;
            _exit(reported && !test::file_exists("target") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

}  // namespace
}  // namespace kesto
