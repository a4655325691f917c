// The shapes of command line that end before the image is opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "driver/operations.h"
#include "driver/run_driver.h"
#include "tests/support/captured_console.h"

namespace kesto {
namespace {

// Runs the tool's entry point in memory, with arguments and environment given as lists, and checks
// the exit code and the console text. The cases are command lines that stop early: at the usage
// screen, at a message about the missing image name, or at an image that is absent. Each run gets
// its own console and codec, so no state passes from one case to the next. The exit code turns on
// /err: without it even a run that could not start ends with 0.
struct Outcome {
    int code;
    std::string out;
};

// The first argument is the program name, as in argv, and environment entries have the form
// NAME=value. The operations are only value-initialised, so these cases must end before any of
// them is needed.
Outcome run(std::vector<std::string> args, std::vector<std::string> environment = {}) {
    test::CapturedConsole console;
    Codec codec;
    Operations never{};
    const int code = run_tool(args, environment, console.console(), codec, never);
    return {code, console.out()};
}

// The complete output for a program called "kesto", banner included and without a newline at the
// end. The name is filled in from the first argument, so this text holds only for that spelling.
const std::string kShortUsage =
    "KESTO V6.06\n"
    "Syntax:\n"
    "     kesto InputFile [/other] [8000:0] [RomFile|Release|Extract]\n"
    "     kesto InputFile [/D|logo|vga....] [RomFile|Release|Extract]\n"
    "          InputFile   : System BIOS to be added with Option ROMs\n"
    "          /D          : For display all combined ROMs informations in BIOS\n"
    "          /vga        : Add VGA BIOS ROM to System BIOS\n"
    "          /epa|epa1-7 : Add EPA LOGO BitMap to System BIOS\n"
    "          /logo|logo1-7: Add OEM LOGO BitMap to System BIOS\n"
    "          /oem0-7     : Add special OEM ROM to System BIOS\n"
    "          /pci        : Add PCI BIOS ROM to System BIOS\n"
    "          /err        : Return error code after executed\n"
    "          /btvga      : Add VGA ROM to Boot Rom Block Area.\n"
    "          /tvkflash   : Add TVKFLASH.EXE File to System BIOS.\n"
    "          /isa        : Add ISA BIOS ROM to System BIOS.(/isa Filename [xxxx:0])\n"
    "          /cpucode, /epa, /acpitbl, /vsa, /hpm, /hpc, /fnt0 - 5, /mib\n"
    "          RomFile   : File name of option ROM to add-in\n"
    "          Release   : Release option ROM in current system BIOS\n"
    "          Extract   : Extract option ROM to File in current system BIOS\n"
    "                      <<< Examples >>>\n"
    "            kesto 5k7qd000.bin /D\n"
    "            kesto 5k7qd000.bin /vga VGA.BIN /pci aha7850.bin\n"
    "            kesto 5k7qd000.bin /oem0 YYY.ROM\n"
    "            kesto 5k7qd000.bin /pci extract";

TEST(UsageScreen, ShortFormGolden) {
    const Outcome o = run({"kesto"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, kShortUsage);
}

// "C:\TOOLSX\KESTO.EXE" is 3 + 6 + 1 + 9 = 19 characters, and one more letter in the directory
// tips it over the limit. The abbreviated form keeps the drive and the last part of the path, and
// closes with a different set of examples.
TEST(UsageScreen, PathOf19CharactersIsShownWholeAndOf20Abbreviated) {
    const Outcome shorter = run({"C:\\TOOLSX\\KESTO.EXE"});
    EXPECT_NE(shorter.out.find("     C:\\TOOLSX\\KESTO.EXE InputFile [/other]"), std::string::npos);
    EXPECT_NE(shorter.out.find("C:\\TOOLSX\\KESTO.EXE 5k7qd000.bin /pci extract"), std::string::npos);

    const Outcome longer = run({"C:\\TOOLSXY\\KESTO.EXE"});
    EXPECT_NE(longer.out.find("     C:\\...\\KESTO.EXE InputFile [/D|logo|vga....]"), std::string::npos);
    const std::string tail =
        "            C:\\...\\KESTO.EXE 5k7qd000.bin /D\n"
        "            C:\\...\\KESTO.EXE 5k7qd000.bin /vga VGA.BIN /pci release\n"
        "            C:\\...\\KESTO.EXE 5k7qd000.bin /vga VGA.BIN /pci extract\n"
        "            C:\\...\\KESTO.EXE 5k7qd000.bin /oem0 YYY.ROM";
    // Stops the test when the output is shorter than the tail; otherwise the unsigned subtraction
    // below would wrap and substr would throw.
    ASSERT_GE(longer.out.size(), tail.size());
    EXPECT_EQ(longer.out.substr(longer.out.size() - tail.size()), tail);

    // Without a backslash nothing can be cut: the first character stands in the drive's place and
    // the whole path follows the dots.
    const Outcome no_backslash = run({"/usr/local/bin/kesto-tool"});
    EXPECT_NE(no_backslash.out.find("     /:\\...\\/usr/local/bin/kesto-tool InputFile"), std::string::npos);
}

TEST(CommandLine, ShapesThatEndInTheUsageScreen) {
    const std::vector<std::vector<std::string>> cases = {
        {"kesto"},
        {"kesto", "image.bin"},
        {"kesto", "/err", "image.bin"},
        {"kesto", "/err", "image.bin", "/vga", "x.bin"},  // /err first goes only with _last
        {"kesto", "image.bin", "/err", "/vga"},           // /err after the image is not counted
        {"kesto", "image.bin", "/err", "/d", "x.bin"},
        {"kesto", "image.bin", "/d", "/vga", "x.bin"},    // a first /d must be last
        {"kesto", "image.bin", "/vga"},                   // /vga needs a file
        {"kesto", "image.bin", "/btvga"},                 // not alone in this form
        {"kesto", "image.bin", "/nosuch", "x"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        // _last is set for every case, so the usage screen comes from the shape of the arguments
        // and not from a missing image name.
        const Outcome o = run(args, {"_last=abc"});
        // Under /err a command line that cannot be run is a failure.
        const bool err = std::find(args.begin(), args.end(), "/err") != args.end();
        // The position of /err does not matter here: "/err image.bin" gives 1 although /err stands
        // first, and so does "image.bin /err /vga", where it is not counted as an argument.
        EXPECT_EQ(o.code, err ? 1 : 0);
        EXPECT_NE(o.out.find("Syntax:\n"), std::string::npos);
    }
}

TEST(CommandLine, EnvironmentFormWithoutLastEndsWithItsMessage) {
    // An empty _last and an entry that merely begins with those letters both count as no _last.
    // The message follows the banner alone, without the usage screen.
    const Outcome o = run({"kesto", "/d"}, {"PATH=/bin", "_last=", "_lastx"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "KESTO V6.06\nNot settype so unknow BIOS file name...");
}

TEST(CommandLine, RunsThatCannotStartExitWithOneOnlyUnderErr) {
    // Cases with and without /err stand side by side, so that the flag alone accounts for the
    // code. The image names are relative: the working directory must hold no such files, or the
    // runs would get further than intended.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        int code;
    } cases[] = {
        {{"kesto", "absent.bin", "/d"}, {}, 0},
        {{"kesto", "absent.bin", "/err", "/d"}, {}, 1},
        {{"kesto", "/err", "/d"}, {"_last=absent"}, 1},
        {{"kesto", "/err", "/d"}, {}, 1},  // no _last to name the image
        {{"kesto", "/d"}, {}, 0},
    };
    for (const auto& c : cases) {
        // Joins the arguments for the trace, since several cases share their first or last word
        // and one word would not tell which failed.
        std::string line;
        for (const std::string& arg : c.args) line += arg + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(run(c.args, c.environment).code, c.code);
    }
}

}  // namespace
}  // namespace kesto
