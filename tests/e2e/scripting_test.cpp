// The command line for scripts: modules named by number or kind word (/get, /drop), runs that keep
// all or nothing (/strict), dry runs (/dry), quiet runs (/quiet), the help and version pages, and
// the word that is no option named above the usage screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

// The newline belongs to the constant, so a comparison with the banner plus a result line also
// proves that nothing is printed between them.
constexpr char kBanner[] = "KESTO V6.06\n";

// The tests share one image of four modules and work on files in the current folder. fresh() puts
// the image back to the bytes in before ahead of a run, while a plain kesto() call goes on from
// whatever the last run left; a test picks between them by whether a run should see the effect of
// the one before.
class Scripting : public E2eTest {
protected:
    // The ROMs differ in size, IDs and last argument, so a command that picks the wrong module
    // cannot pass a byte comparison.
    const Bytes nic = pci_option_rom(40, 0x8086, 0x100E, 0x31);
    const Bytes rtl = pci_option_rom(8, 0x10EC, 0x8139, 0x55);
    const Bytes vga = pci_option_rom(6, 0x1234, 0x1111, 0x77);
    const Bytes logo = counting(40);

    // Modules 1 to 4: pci-a, logo, vga-2, pci-c.
    void SetUp() override {
        // The gaps matter to the tests: 0x4086 is listed as pci-a and 0x4088 as pci-c, so pci-b is
        // free while "pci" alone is ambiguous, and the single VGA module makes "vga" clear without
        // a slot. The folder in "dir/vga.rom" lets a test see that the stored path is cut to its
        // last part.
        plan.modules = {stored_member(nic, "nic.rom", 0x4086, 0), stored_member(logo, "LOGO.BMP", 0x4000, 0),
                        stored_member(vga, "dir/vga.rom", 0x4081, 0), stored_member(rtl, "rtl.rom", 0x4088, 0)};
        write_image();
    }

    // Runs kesto on a fresh copy of the test image.
    RunResult fresh(const std::vector<std::string>& args, const std::string& input = {}) {
        // Just the image is put back. Files that earlier runs wrote stay in the folder, so loops
        // that check for outputs must remove them first.
        write_file(kImageName, before);
        RunOptions options;
        options.input = input;
        return kesto(args, options);
    }
};

TEST_F(Scripting, GetWritesTheComponentNamedByNumberOrKindWordAndChangesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string file;      // where the component lands; "-" for standard output
        // Points at a member of the fixture, which outlives the case table.
        const Bytes* component;
        std::string line;      // the result line
    };
    // Numbers and words are covered with their loose spellings: "03" is module 3, and "PCI-C",
    // "pci-c" and "Logo" match in either case. The row with two /get turns expects two result
    // lines in the order of the turns, though its file check looks at l.bin alone.
    const std::vector<Case> cases = {
        {{"/get", "1", "out.rom"}, "out.rom", &nic, "Module 1 (pci-a, nic.rom) is extracted to out.rom\n"},
        {{"/get", "PCI-C", "out.rom"}, "out.rom", &rtl, "Module 4 (pci-c, rtl.rom) is extracted to out.rom\n"},
        {{"/get", "pci-c", "out.rom"}, "out.rom", &rtl, "Module 4 (pci-c, rtl.rom) is extracted to out.rom\n"},
        // A kind with slots named without one takes its only module; the stored name's last part is the file.
        {{"/get", "vga"}, "vga.rom", &vga, "Module 3 (vga-2, dir/vga.rom) is extracted to vga.rom\n"},
        {{"/get", "03", "/get", "logo", "l.bin"}, "l.bin", &logo,
         "Module 3 (vga-2, dir/vga.rom) is extracted to vga.rom\nModule 2 (logo, LOGO.BMP) is extracted to l.bin\n"},
        {{"/get", "Logo", "-"}, "-", &logo, "Module 2 (logo, LOGO.BMP) is written to standard output\n"},
    };
    for (const Case& c : cases) {
        // The first three rows write out.rom, so a file left by one row could make the next pass
        // without having written anything.
        for (const std::string& file : dir.files()) {
            if (file != kImageName) std::filesystem::remove(file);
        }
        const RunResult result = fresh(c.args);
        const std::string what = c.args[1];
        EXPECT_EQ(result.exit_code, 0) << what << result.err;
        if (c.file == "-") {
            // With "-" standard output must hold the component's bytes and nothing else, so the
            // banner and the result line are expected on standard error instead.
            EXPECT_EQ(Bytes(result.out.begin(), result.out.end()), *c.component) << what;
            EXPECT_EQ(result.err, kBanner + c.line) << what;
        } else {
            EXPECT_EQ(result.out, kBanner + c.line) << what;
            EXPECT_EQ(read_file(c.file), *c.component) << what;
        }
        expect_image_unchanged();
        EXPECT_FALSE(file_exists("original.tmp")) << what;
    }
}

TEST_F(Scripting, AModuleThatIsNotThereFailsOnStandardErrorWithOrWithoutErr) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Number 9 lies past the four modules, and 0 is the system BIOS, which comes before the
    // modules counted from 1. In the row with "/drop", "/vga" the next word is itself an option,
    // so it is not taken as the module's name.
    const std::vector<Case> cases = {
        {{"/get", "pci-b", "x.rom"}, "kesto: no module pci-b in image.bin\n"},
        {{"/get", "9", "x.rom"}, "kesto: no module 9 in image.bin\n"},
        {{"/get", "pci", "x.rom"}, "kesto: pci names 2 modules: pci-a pci-c; name one of them\n"},
        {{"/drop", "isa-a"}, "kesto: no module isa-a in image.bin\n"},
        {{"/drop", "0"}, "kesto: the system BIOS module is not dropped\n"},
        {{"/drop", "/vga", "v.rom"}, "kesto: /drop needs a module: its number as /d shows it, or its kind (vga-2, pci-b, logo)\n"},
        {{"/err", "/get", "pci-z"}, "kesto: no module pci-z in image.bin\n"},
        // A name taken by the image is never replaced.
        {{"/get", "1", kImageName}, "kesto: image.bin is the image or a file named on the command line; it is not replaced\n"},
    };
    std::filesystem::create_directory("folder");
    for (const Case& c : cases) {
        const RunResult result = fresh(c.args);
        EXPECT_EQ(result.exit_code, 1) << c.args[1];
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args[1] << ": " << result.err;
        EXPECT_FALSE(file_exists("x.rom"));
        expect_image_unchanged();
    }
    // The whole of standard error is compared here, unlike in the loop, so a banner or a second
    // message there would fail the test.
    const RunResult folder = fresh({"/get", "1", "folder"});
    EXPECT_EQ(folder.err, "kesto: folder is a folder, not a file\n");
}

TEST_F(Scripting, DropReleasesAsAReleaseDoesByteForByte) {
    struct Case {
        std::vector<std::string> drop;
        std::vector<std::string> release;
        std::string answers;
    };
    // The answers name the PCI slot that /drop names directly: "C" stands for module 4, which is
    // pci-c. The VGA release gets no answer, as one VGA module leaves nothing to choose.
    const std::vector<Case> cases = {
        {{"/drop", "pci-a"}, {"/pci", "release"}, "a\n"},
        {{"/drop", "4"}, {"/pci", "release"}, "C\n"},
        {{"/drop", "VGA-2"}, {"/vga", "release"}, ""},
        {{"/drop", "logo", "/drop", "pci-c"}, {"/logo", "release", "/pci", "release"}, "c\n"},
    };
    for (const Case& c : cases) {
        const RunResult released = fresh(c.release, c.answers);
        ASSERT_EQ(released.exit_code, 0) << released.out;
        // The copy must be taken now, because the next fresh() overwrites the image file.
        const Bytes by_release = image();
        const RunResult dropped = fresh(c.drop);
        EXPECT_EQ(dropped.exit_code, 0) << dropped.err;
        // Without this check, two runs that both changed nothing would count as equal.
        EXPECT_NE(image(), before);
        EXPECT_TRUE(image() == by_release) << c.drop[1];
    }
}

TEST_F(Scripting, AScriptGetsDropsAndAddsAPciRomBackWithoutAPrompt) {
    ASSERT_EQ(fresh({"/get", "pci-a", "nic.rom"}).exit_code, 0);
    // One run, its turns in order: the drop frees pci-a, the add puts the saved ROM into that slot
    // again, and the second /get reads it back from there.
    const RunResult swapped = kesto({"/drop", "pci-a", "/pci", "nic.rom", "/get", "pci-a", "again.rom"});
    EXPECT_EQ(swapped.exit_code, 0) << swapped.err;
    EXPECT_NE(swapped.out.find("Module 1 (pci-a, nic.rom) is released\n"), std::string::npos) << swapped.out;
    EXPECT_EQ(read_file("again.rom"), nic);
    expect_check_bytes();
}

TEST_F(Scripting, StrictKeepsNothingWhenATurnInTheMiddleFails) {
    write_file("v.rom", pci_option_rom(4, 0x1234, 0x2222));
    write_file("l.bmp", sixteen_colour_bitmap(16, 8));
    // The failure is a missing input, a missing module and a word that is no option. In each row a
    // turn that would change the image comes before it, so an unchanged image shows that the
    // earlier turn was undone.
    const std::vector<std::vector<std::string>> failing = {
        {"/strict", "/vga", "v.rom", "/pci", "missing.rom", "/logo", "l.bmp"},
        {"/err", "/strict", "/vga", "v.rom", "/get", "pci-z", "x", "/logo", "l.bmp"},
        {"/strict", "/drop", "pci-a", "/pic", "l.bmp"},
    };
    for (const auto& args : failing) {
        const RunResult result = fresh(args);
        EXPECT_EQ(result.exit_code, 1) << args[2];
        EXPECT_NE(result.out.find("image.bin is left as it was: a turn of the run failed (/strict)."), std::string::npos)
            << result.out;
        expect_image_unchanged();
    }
    // Without /strict the turns before the failure keep their effect; with it a sound run keeps all.
    EXPECT_EQ(fresh({"/vga", "v.rom", "/pci", "missing.rom"}).exit_code, 0);
    // The exit code is 0 despite the missing file, so the changed image is what shows that the
    // /vga turn was kept.
    EXPECT_NE(image(), before);
    EXPECT_EQ(fresh({"/strict", "/vga", "v.rom", "/logo", "l.bmp"}).exit_code, 0);
    EXPECT_NE(image(), before);
    expect_check_bytes();
}

TEST_F(Scripting, DryRunPrintsTheRealRunsLinesAndLeavesEverythingAsItWas) {
    write_file("v.rom", pci_option_rom(40, 0x1234, 0x2222));
    // A file of the logo module's stored name: an extract to that name is refused in both runs.
    write_file("LOGO.BMP", counting(5));
    // In the order that dir.files() is expected to give, capitals first, since the lists are
    // compared element by element.
    const std::vector<std::string> kept = {"LOGO.BMP", kImageName, "v.rom"};
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    // The input holds the answers of the whole run in turn. In the last row the empty line accepts
    // LOGO.BMP, which is refused, and "c" then picks pci-c, whose name prompt finds no more input
    // and falls back to the stored rtl.rom.
    const std::vector<Case> runs = {
        {{"/vga", "v.rom", "/drop", "pci-a", "/logo", "release"}, "c\n"},
        {{"/pci", "release", "/get", "vga", "out.rom"}, "c\n"},
        {{"/strict", "/vga", "v.rom", "/pci", "missing.rom"}, "c\n"},
        {{"/err", "/vga", "v.rom", "/get", "pci-q"}, "c\n"},
        {{"/logo", "extract"}, "\n"},
        {{"/logo", "extract", "/pci", "extract"}, "\nc\n"},
    };
    for (const auto& [args, input] : runs) {
        for (const std::string& file : dir.files()) {
            if (std::find(kept.begin(), kept.end(), file) == kept.end()) std::filesystem::remove(file);
        }
        std::vector<std::string> dry = args;
        // /err keeps its place at the front: "/err /vga ..." becomes "/err /dry /vga ...", and
        // other rows begin with /dry.
        dry.insert(dry.begin() + (args[0] == "/err" ? 1 : 0), "/dry");
        // The dry run goes first, while the folder holds just the kept files; after the real run
        // its outputs would hide a file written by mistake.
        const RunResult dry_run = fresh(dry, input);
        expect_image_unchanged();
        EXPECT_EQ(dir.files(), kept) << args[1];
        const RunResult real_run = fresh(args, input);
        // Standard output must match exactly, so the notice of the dry run may appear on standard
        // error alone.
        EXPECT_EQ(dry_run.out, real_run.out) << args[1];
        EXPECT_EQ(dry_run.exit_code, real_run.exit_code) << args[1];
        EXPECT_NE(dry_run.err.find("kesto: dry run: image.bin is left as it was\n"), std::string::npos) << dry_run.err;
    }
    EXPECT_EQ(read_file("LOGO.BMP"), counting(5));
    // Written by the real run of the last row, which shows that a refused turn does not stop the
    // one after it.
    EXPECT_EQ(read_file("rtl.rom"), rtl);
}

TEST_F(Scripting, QuietDropsTheBannerAndTheProgressDotsOnly) {
    write_file("v.rom", pci_option_rom(60, 0x1234, 0x2222));
    const RunResult loud = fresh({"/vga", "v.rom", "/get", "pci-q"});
    const RunResult quiet = fresh({"/quiet", "/vga", "v.rom", "/get", "pci-q"});
    // Asserted, not just expected, because the substr() below throws when the output is shorter
    // than the banner.
    ASSERT_TRUE(loud.out.starts_with(kBanner));
    EXPECT_EQ(quiet.out, loud.out.substr(std::string(kBanner).size()));
    EXPECT_NE(loud.err.find(".."), std::string::npos) << loud.err;
    // The failing /get is there to show that /quiet leaves error messages in place.
    EXPECT_EQ(quiet.err, "kesto: no module pci-q in image.bin\n");
    EXPECT_EQ(quiet.exit_code, 1);
}

TEST_F(Scripting, HelpVersionAndTheWordThatIsNoOption) {
    for (const std::string word : {"--help", "-h"}) {
        const RunResult help = run_kesto({word});
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_TRUE(help.out.starts_with("KESTO 6.06: ")) << help.out;
        EXPECT_NE(help.out.find("/get ID [FILE|-]"), std::string::npos);
        EXPECT_EQ(help.err, "");
    }
    for (const std::string word : {"--version", "-V"}) {
        const RunResult version = run_kesto({word});
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_TRUE(version.out.starts_with("KESTO 6.06\nimage format: BIOS 600")) << version.out;
    }
    // The usage screen stays as it is; a word that reads like an option is named above it.
    const RunResult usage = kesto({});
    // run_kesto() passes the words as they are, while kesto() puts the image name before them. An
    // image with no option gives the usage screen, and "/pic" must give the same screen with its
    // notice on standard error.
    const RunResult misspelt = kesto({"/pic", "l.bmp"});
    EXPECT_EQ(misspelt.out, usage.out);
    EXPECT_EQ(misspelt.exit_code, 0);
    EXPECT_EQ(misspelt.err, "kesto: /pic is not an option; kesto --help lists them\n");
    EXPECT_EQ(kesto({"/vga"}).err, "");  // an option, only not alone
    // After an image name, --help no longer opens the help page.
    EXPECT_EQ(kesto({"--help"}).out, usage.out);
}

TEST_F(Scripting, AFolderIsCalledOne) {
    std::filesystem::create_directory("folder");
    RunOptions options;
    const RunResult as_image = run_kesto({"folder", "/d"}, options);
    // Here the message goes to standard output and has no line end, unlike the same complaint from
    // /get.
    EXPECT_EQ(as_image.out, std::string(kBanner) + "folder is a folder, not a file");
    const RunResult as_input = kesto({"/err", "/vga", "folder"});
    EXPECT_EQ(as_input.exit_code, 1);
    EXPECT_NE(as_input.out.find("folder is a folder, not a file"), std::string::npos) << as_input.out;
    expect_image_unchanged();
}

TEST_F(Scripting, OnATerminalTheRunEndsAtTheStartOfARow) {
    if (!have_program("script")) GTEST_SKIP() << "script is not installed";
    // The usage screen ends without a line end of its own. It names the program as it was started:
    // a short name keeps its rows the same wherever the build lies.
    std::filesystem::create_symlink(kesto_binary(), "kesto");
    const std::string command = "NO_COLOR=1 ./kesto image.bin";
    // script runs the command on a pseudo-terminal, which turns line ends into CRLF; its own
    // record goes to /dev/null.
    const std::string on_terminal = run_program({"script", "-qec", command, "/dev/null"}).out;
    EXPECT_TRUE(on_terminal.ends_with(".ROM\r\n") || on_terminal.ends_with(" extract\r\n")) << on_terminal;
    EXPECT_TRUE(kesto({}).out.ends_with("/pci extract"));  // a pipe gets the bytes as they are
}

}  // namespace
}  // namespace kesto::test
