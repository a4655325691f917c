// The built program, run as a user runs it: argument 0, environment, exit codes, plain output.
#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

using DriverEndToEnd = E2eTest;

TEST_F(DriverEndToEnd, UsageScreenNamesTheProgramFromArgumentZero) {
    RunOptions options;
    // The usage screen must show this path as C:\...\KESTO.EXE: drive and file name stay, the
    // folder gives way to dots.
    options.argv0 = "C:\\TOOLSXY\\KESTO.EXE";
    const auto result = run_kesto({}, options);
    EXPECT_EQ(result.exit_code, 0);
    // With position 0, rfind can match only at the very start, so this is a prefix test.
    EXPECT_EQ(result.out.rfind("KESTO V6.06\nSyntax:\n     C:\\...\\KESTO.EXE InputFile [/other]", 0), 0u);
    const std::string last = "\n            C:\\...\\KESTO.EXE 5k7qd000.bin /oem0 YYY.ROM";
    // The tail is cut to the exact length of the last example, so even a newline after it would
    // fail.
    EXPECT_EQ(result.out.substr(result.out.size() - last.size()), last);
    EXPECT_TRUE(result.err.empty());
}

TEST_F(DriverEndToEnd, ImageFromLastAndPlainWarningsOnAPipe) {
    // An image without a version brings out the warning expected below.
    plan.version.reset();
    const Bytes image = build_image(plan);
    write_file("board.bin", image);
    RunOptions options;
    // The name is in capitals here and in small letters in the next test; either must lead to the
    // image, with .bin added to its value.
    options.raw_env = {"HOME=/nowhere", "_LAST=board"};
    const auto result = run_kesto({"/err", "/logo"}, options);
    EXPECT_EQ(result.out,
              "KESTO V6.06\nWARNING: The BIOS is Not TOVAK BIOS 600 Ver.\n\n"
              "!!! Combine Logo have some error.\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(read_file("board.bin"), image);
}

TEST_F(DriverEndToEnd, RunsThatCannotStartExitWithOneOnlyUnderErr) {
    write_file("tiny.bin", Bytes(100, 0));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string out;
        int exit_code;
    };
    // The first four runs lack /err and give 0 although they fail; the last four have it, first or
    // after the image name and in either case, and give 1.
    const Case cases[] = {
        {{"/d"}, {}, "KESTO V6.06\nNot settype so unknow BIOS file name...", 0},
        {{"missing.bin", "/d"}, {}, "KESTO V6.06\nmissing.bin file not found", 0},
        {{"/d"}, {"_last=missing"}, "KESTO V6.06\nmissing.bin file not found", 0},
        {{"tiny.bin", "/d"}, {}, "KESTO V6.06\ntiny.bin file is too small for a system BIOS image (128 KB at least)", 0},
        {{"/err", "/d"}, {}, "KESTO V6.06\nNot settype so unknow BIOS file name...", 1},
        {{"/err", "/vga", "x.rom"}, {"_last=missing"}, "KESTO V6.06\nmissing.bin file not found", 1},
        {{"missing.bin", "/err", "/vga", "x.rom"}, {}, "KESTO V6.06\nmissing.bin file not found", 1},
        {{"tiny.bin", "/ERR", "/d"}, {}, "KESTO V6.06\ntiny.bin file is too small for a system BIOS image (128 KB at least)", 1},
    };
    for (const Case& c : cases) {
        // Several cases share their first argument, so the expected output is added to tell them
        // apart.
        SCOPED_TRACE(c.args[0] + " ... " + c.out);
        RunOptions options;
        options.raw_env = c.env;
        const auto result = run_kesto(c.args, options);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exit_code, c.exit_code);
    }
    EXPECT_EQ(read_file("tiny.bin"), Bytes(100, 0));
    // All eight runs share this folder, so one look after the loop shows that none of them left a
    // file.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"tiny.bin"});
}

TEST_F(DriverEndToEnd, ErrAfterTheImageNameOfALongAbsolutePath) {
    // The two folders and board.bin add over 230 characters to the scratch path, while each single
    // name stays below the usual limit of 255.
    const std::filesystem::path folder = dir.path() / std::string(120, 'f') / std::string(100, 'g');
    std::filesystem::create_directories(folder);
    const std::string image_path = (folder / "board.bin").string();
    plan = ImagePlan{};
    // Segment 0x4012 is the oem0 slot, so this is the module that the /oem0 release further down
    // takes out.
    plan.modules = {test::stored_member(test::Bytes(40, 1), "OEM.BIN", 0x4012, 0)};
    const test::Bytes image = test::build_consistent_image(plan);
    test::write_file(image_path, image);
    // These bytes start with 55 55, not with the 55 AA that opens an option ROM.
    test::write_file("bad.rom", test::Bytes(600, 0x55));
    test::write_file("logo.bin", test::Bytes(30, 4));

    const auto listed = run_kesto({image_path, "/d"});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_NE(listed.out.find("******** " + image_path + " BIOS component ********\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("OEM.BIN\n"), std::string::npos);

    // The failed /vga turn is reported and gives 1; the /logo turn before it is kept.
    const auto failed = run_kesto({image_path, "/err", "/logo", "logo.bin", "/vga", "bad.rom"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_NE(failed.out.find("CAUTION: bad.rom file is not BIOS ROM\n\n!!! Combine VGA have some error.\n"),
              std::string::npos)
        << failed.out;
    EXPECT_NE(test::read_file(image_path), image) << "the logo went in";

    const auto passed = run_kesto({image_path, "/err", "/oem0", "release"});
    EXPECT_EQ(passed.out, "KESTO V6.06\n[OEM0] ROM is release");
    EXPECT_EQ(passed.exit_code, 0);

    // Messages carry the whole path.
    test::Bytes noise(0x70000);
    uint32_t state = 1;
    // The fixed seed gives the same noise in every run. The state wraps at 32 bits and bits 23 to
    // 30 become the byte: the first state is 1103527590, which gives 131. Such noise hardly packs,
    // so its 448 KB can't shrink to fit.
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 23);
    test::write_file("big.bin", noise);
    const auto too_big = run_kesto({image_path, "/oem1", "big.bin"});
    EXPECT_NE(too_big.out.find(image_path + " have not enough space for adding ROM. (Over "), std::string::npos)
        << too_big.out;
}

}  // namespace
}  // namespace kesto::test
