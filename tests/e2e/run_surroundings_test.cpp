// What surrounds a run cannot be turned against the user: a work folder whose name is given to a
// link or another folder while the run waits, standard descriptors that the parent left closed,
// and a standard output that cannot be written.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

using RunSurroundings = E2eTest;
namespace fs = std::filesystem;

// Gives every entry of the folder with its bytes (a folder or a link counts with none).
std::map<std::string, Bytes> contents(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const bool file = entry.is_regular_file() && !entry.is_symlink();
        files[entry.path().filename().string()] = file ? read_file(entry.path()).value_or(Bytes{}) : Bytes{};
    }
    return files;
}

// Runs the shell command with the built kesto as "$0".
RunResult shell_with_kesto(const std::string& command) { return run_program({"bash", "-c", command, kesto_binary()}); }

TEST_F(RunSurroundings, AWorkFolderSwappedAtAPromptTakesNothingFromWhereItsNameLeads) {
    const Bytes rom = pci_option_rom(4, 0x1234, 0x1111, 0x61);
    plan.modules = {stored_member(rom, "OLD.ROM", 0x4080, 0),
                    stored_member(pci_option_rom(4, 0x1234, 0x2222, 0x62), "TWO.ROM", 0x4081, 0)};
    write_file("oem.bin", counting(300));
    struct Case {
        const char* what;
        const char* swap;  // shell commands that put something under the folder's name "$d"
        const char* victim_after;
    };
    const Case cases[] = {
        {"a link to another folder", "ln -s victim \"$d\"", "victim"},
        {"another folder renamed to its name", "mv victim \"$d\"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_image();
        fs::create_directory("victim");
        for (const char* name : {"CPUCODE.BIN", "bios.rom", "original.tmp", "FILE_BUF.BIN", "keep.txt"}) {
            write_text(fs::path("victim") / name, std::string("the victim's ") + name);
        }
        const std::map<std::string, Bytes> victim = contents("victim");
        // The run waits at the slot prompt of its second turn, after its first made the work folder.
        const RunResult run = shell_with_kesto(
            "mkfifo answers; exec 3<>answers; \"$0\" image.bin /oem0 oem.bin /vga extract <&3 >out.txt 2>&1 & pid=$!;"
            " i=0; until grep -q 'Enter a choice' out.txt || [ $i -ge 600 ]; do sleep 0.05; i=$((i+1)); done;"
            " d=$(ls -d .kesto-*); mv \"$d\" moved; " + std::string(c.swap) + ";"
            " printf '1out.rom\\n' >&3; wait $pid; code=$?; rm -f answers; echo \"$d\"; exit $code");
        const Bytes shown = read_file("out.txt").value_or(Bytes{});
        EXPECT_EQ(run.exit_code, 0) << run.err << std::string(shown.begin(), shown.end());
        const std::string name = run.out.substr(0, run.out.find('\n'));
        ASSERT_EQ(name.rfind(".kesto-", 0), 0u) << run.out;

        EXPECT_EQ(contents(c.victim_after ? fs::path(c.victim_after) : fs::path(name)), victim);
        EXPECT_EQ(read_file("out.rom"), rom) << "the extract reached its own file";
        EXPECT_NE(read_file("bios.rom"), read_file(fs::path("victim") / "bios.rom"));
        EXPECT_TRUE(read_file("bios.rom").has_value()) << "the prepared module is left as ever";
        for (const char* taken : {"CPUCODE.BIN", "keep.txt", "FILE_BUF.BIN"}) EXPECT_FALSE(fs::exists(taken)) << taken;
        EXPECT_TRUE(fs::is_empty("moved"));
        fs::remove_all("moved");
        fs::remove_all("victim");
        fs::remove_all(name);
        for (const char* left : {"out.rom", "bios.rom", "original.tmp", "out.txt"}) fs::remove(left);
    }
}

// Gives the names of the work folders in the current folder.
std::set<std::string> work_folders() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".kesto-", 0) == 0) names.insert(name);
    }
    return names;
}

TEST_F(RunSurroundings, AFolderThatAKilledRunLeftGoesWithALaterRunOnceItIsADayOld) {
    plan.modules = {stored_member(pci_option_rom(4, 0x1234, 0x1111), "ONE.ROM", 0x4080, 0),
                    stored_member(pci_option_rom(4, 0x1234, 0x2222), "TWO.ROM", 0x4081, 0)};
    write_image();
    write_file("oem.bin", counting(300));
    // Killed at the slot prompt, after its first turn made the work folder.
    const RunResult killed = shell_with_kesto(
        "mkfifo answers; exec 3<>answers; \"$0\" image.bin /oem0 oem.bin /vga release <&3 >out.txt 2>&1 & pid=$!;"
        " i=0; until grep -q 'Enter a choice' out.txt || [ $i -ge 600 ]; do sleep 0.05; i=$((i+1)); done;"
        " kill -KILL $pid; wait $pid; rm -f answers out.txt");
    const std::set<std::string> left = work_folders();
    ASSERT_EQ(left.size(), 1u) << killed.err;

    ASSERT_EQ(kesto({"/oem1", "oem.bin"}).exit_code, 0);
    EXPECT_EQ(work_folders(), left) << "a folder younger than a day may belong to a run that waits";
    ASSERT_EQ(run_program({"touch", "-d", "2 days ago", *left.begin()}).exit_code, 0);
    ASSERT_EQ(kesto({"/oem1", "oem.bin"}).exit_code, 0);
    EXPECT_TRUE(work_folders().empty());
}

TEST_F(RunSurroundings, ClosedStandardDescriptorsAreNeverAFileOfTheRun) {
    // With standard input closed, the image's own bytes must not answer the prompt: the answer is
    // an empty line, which takes the stored name.
    const Bytes code = counting(700);
    plan.modules = {stored_member(code, "OEM2.BIN", 0x4014, 0)};
    write_image();
    const RunResult extract = shell_with_kesto("exec \"$0\" image.bin /oem2 extract <&-");
    EXPECT_EQ(extract.exit_code, 0) << extract.out << extract.err;
    EXPECT_EQ(read_file("OEM2.BIN"), code) << extract.out;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"OEM2.BIN", "image.bin"}));
    expect_image_unchanged();
    fs::remove("OEM2.BIN");

    // With standard output and error closed, no message and no progress dot lands in a file of the
    // run: the image and the files left are those of a run that could write them.
    write_file("oem.bin", counting(5000, 3));
    ASSERT_EQ(kesto({"/oem0", "oem.bin"}).exit_code, 0);
    const Bytes added = image();
    const Bytes prepared = read_file("bios.rom").value_or(Bytes{});
    for (const char* closing : {">&- 2>&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closing);
        write_image();
        fs::remove("bios.rom");
        const RunResult run = shell_with_kesto("exec \"$0\" image.bin /oem0 oem.bin " + std::string(closing));
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(image(), added);
        EXPECT_EQ(read_file("bios.rom"), prepared);
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"bios.rom", "image.bin", "oem.bin"}));
    }
}

TEST_F(RunSurroundings, AStandardOutputThatCannotBeWrittenFailsTheRun) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    write_image();
    struct Case {
        const char* args;
        int exit_code;
    };
    const Case cases[] = {
        {"/json", 2},       {"/check", 2}, {"/extractall modules", 2},
        {"/d", 1},          {"/err /d", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = shell_with_kesto("exec \"$0\" image.bin " + std::string(c.args) + " >/dev/full");
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_NE(run.err.find("Can't write standard output: what the run printed is incomplete.\n"), std::string::npos) << run.err;
        fs::remove_all("modules");
        fs::remove("FILE_BUF.BIN");
    }
}

}  // namespace
}  // namespace kesto::test
