// The built program, run as a user runs it: argument 0, environment, exit codes, plain output.
#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

using DriverEndToEnd = E2eTest;

TEST_F(DriverEndToEnd, UsageScreenNamesTheProgramFromArgumentZero) {
    RunOptions options;
    options.argv0 = "C:\\TOOLSXY\\KESTO.EXE";
    const auto result = run_kesto({}, options);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.rfind("KESTO V6.06\nSyntax:\n     C:\\...\\KESTO.EXE InputFile [/other]", 0), 0u);
    const std::string last = "\n            C:\\...\\KESTO.EXE 5k7qd000.bin /oem0 YYY.ROM";
    EXPECT_EQ(result.out.substr(result.out.size() - last.size()), last);
    EXPECT_TRUE(result.err.empty());
}

TEST_F(DriverEndToEnd, ImageFromLastAndPlainWarningsOnAPipe) {
    plan.version.reset();
    const Bytes image = build_image(plan);
    write_file("board.bin", image);
    RunOptions options;
    options.raw_env = {"HOME=/nowhere", "_LAST=board"};
    const auto result = run_kesto({"/err", "/logo"}, options);
    EXPECT_EQ(result.out,
              "KESTO V6.06\nWARNING: The BIOS is Not TOVAK BIOS 600 Ver.\n\n"
              "!!! Combine Logo have some error.\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(read_file("board.bin"), image);
}

TEST_F(DriverEndToEnd, RefusalsBeforeAnyTurnExitWithZero) {
    write_file("tiny.bin", Bytes(100, 0));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string out;
    };
    const Case cases[] = {
        {{"/d"}, {}, "KESTO V6.06\nNot settype so unknow BIOS file name..."},
        {{"missing.bin", "/d"}, {}, "KESTO V6.06\nmissing.bin file not found"},
        {{"/d"}, {"_last=missing"}, "KESTO V6.06\nmissing.bin file not found"},
        {{"tiny.bin", "/d"}, {}, "KESTO V6.06\ntiny.bin file is too small for a system BIOS image (128 KB at least)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        RunOptions options;
        options.raw_env = c.env;
        const auto result = run_kesto(c.args, options);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exit_code, 0);
    }
    EXPECT_EQ(read_file("tiny.bin"), Bytes(100, 0));
    EXPECT_EQ(dir.files(), std::vector<std::string>{"tiny.bin"});
}

}  // namespace
}  // namespace kesto::test
