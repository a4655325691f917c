// An image on disk is at every instant either as it was before the run or the run's whole result:
// whatever ends the process (a kill at any system call, a signal at a prompt, a file-size limit), the
// image is one of the two, and the run leaves no copy of it behind.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

using ImageUpdate = E2eTest;
namespace fs = std::filesystem;

// A stored module of a VGA ROM of the device in a VGA slot.
Bytes vga_module(uint16_t vendor, uint16_t device, uint16_t segment) {
    return stored_member(pci_option_rom(4, vendor, device, 0x61), "OLD.ROM", segment, 0);
}

// Gives the names of the entries of the current folder.
std::set<std::string> folder_entries() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
    return names;
}

// Runs kesto under strace, killed at the when-th call of the system call.
RunResult kesto_killed_at(const std::string& call, int when, const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv{"strace", "-f", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                  "inject=" + call + ":signal=KILL:when=" + std::to_string(when), kesto_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, input);
}

// Every system call that a replacement of the image makes, from the lock to the flush of the
// folder, beside the writes of the turns themselves.
const char* const kReplacementCalls[] = {
    "openat",  "newfstatat", "faccessat2", "fcntl",   "ioctl",     "copy_file_range", "flistxattr", "fgetxattr",
    "fsetxattr", "fchown",   "fchmod",     "write",   "pwrite64",  "fsync",           "getrandom",  "rt_sigprocmask",
    "linkat",  "renameat",   "renameat2",  "rename",  "unlinkat",  "close",
};

TEST_F(ImageUpdate, AKillAtAnySystemCallLeavesTheOldOrTheNewImage) {
    // A kill ends the process with no code of its own run after it, so the sanitizers add nothing
    // here; their runtime's own system calls would only multiply the kill points.
    if (kSanitizedTool) GTEST_SKIP() << "the kill points are those of the release build";
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"release of the first of two VGA modules", {"image.bin", "/vga", "release"}, "1\n"},
        {"replacement of a VGA ROM of the same device", {"image.bin", "/vga", "vga.rom"}, ""},
    };
    plan.modules = {vga_module(0x1234, 0x1111, 0x4080), stored_member(Bytes(3000, 7), "LOGO.BIN", 0x4000, 0),
                    vga_module(0x1234, 0x2222, 0x4081)};
    write_file("vga.rom", pci_option_rom(16, 0x1234, 0x1111));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_image();
        ASSERT_EQ(run_program([&] {
                      std::vector<std::string> argv{kesto_binary()};
                      argv.insert(argv.end(), c.args.begin(), c.args.end());
                      return argv;
                  }(), c.input).exit_code, 0);
        const Bytes after = image();
        ASSERT_NE(after, before);

        int killed = 0;
        for (const char* call : kReplacementCalls) {
            for (int when = 1; when < 400; ++when) {
                write_file("image.bin", before);
                const RunResult run = kesto_killed_at(call, when, c.args, c.input);
                const Bytes left = image();
                EXPECT_TRUE(left == before || left == after) << "killed at " << call << " " << when;
                // A kill leaves no copy of the image behind: the fresh copy has no name until the
                // commit, which links it under a scratch name and renames that over the image at
                // once; only a kill between those two calls (at the rename, or as signals are let
                // through again after the link) can leave the scratch name.
                for (const std::string& name : folder_entries()) {
                    if (name.rfind(".image.bin.kesto-", 0) != 0) continue;
                    const std::string at(call);
                    EXPECT_TRUE(at == "renameat" || at == "rt_sigprocmask") << name << " left at " << call << " " << when;
                    fs::remove(name);
                }
                if (run.exit_code == 0) break;
                ++killed;
            }
        }
        EXPECT_GT(killed, 50) << "the runs were seldom killed: " << c.what;
    }
}

// Runs kesto in the background with a standard input that never ends, sends it the signal once
// it asks for a choice, and gives its exit code.
int kesto_signalled_at_prompt(const char* signal_name, const std::vector<std::string>& args) {
    std::string command = "set -m; mkfifo answers; exec 3<>answers; \"$0\"";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " <&3 >out.txt 2>&1 & pid=$!; i=0;"
               " until grep -q 'Enter a choice' out.txt || [ $i -ge 600 ]; do sleep 0.05; i=$((i+1)); done;"
               " kill -" + std::string(signal_name) + " $pid; wait $pid; code=$?; rm -f answers out.txt; echo $code";
    const RunResult run = run_program({"bash", "-c", command, kesto_binary()});
    return std::stoi(run.out.empty() ? "-1" : run.out);
}

TEST_F(ImageUpdate, ASignalEndsTheRunInOrder) {
    struct Case {
        const char* signal;
        int exit_code;
    };
    // Every signal whose default action ends the process.
    const Case cases[] = {{"INT", 130},  {"TERM", 143}, {"HUP", 129},  {"QUIT", 131},
                          {"PIPE", 141}, {"ALRM", 142}, {"USR1", 138}, {"USR2", 140}};
    plan.modules = {vga_module(0x1234, 0x1111, 0x4080), vga_module(0x1234, 0x2222, 0x4081)};
    write_file("oem.bin", counting(300));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        write_image();
        const std::set<std::string> files = folder_entries();
        // Earlier turns have made the work folder and changed the image's copy when the signal comes.
        EXPECT_EQ(kesto_signalled_at_prompt(c.signal, {"image.bin", "/oem0", "oem.bin", "/logo", "release", "/vga", "release"}),
                  c.exit_code);
        expect_image_unchanged();
        EXPECT_EQ(folder_entries(), files) << "work files or a copy of the image were left";
    }
}

TEST_F(ImageUpdate, AFileSizeLimitBelowTheImageLeavesItAsItWas) {
    if (!have_program("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    write_image();
    write_file("vga.rom", pci_option_rom(16, 0x1234, 0x1111));
    const std::set<std::string> files = folder_entries();
    // No trap here: the tool itself must not be ended by the limit's signal.
    const RunResult run =
        run_program({"prlimit", "--fsize=" + std::to_string(kChainStart + 16), kesto_binary(), "image.bin", "/vga", "vga.rom"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("image.bin file can't be copied: its 524288 bytes pass the file-size limit\n"), std::string::npos)
        << run.out;
    expect_image_unchanged();
    EXPECT_EQ(folder_entries(), files);

    // Check bytes to mend at the end of a run that only read the image need the copy too.
    Bytes unmatched = before;
    unmatched[kAreaEnd - 16] ^= 0x5A;
    write_file(kImageName, unmatched);
    const RunResult reading = run_program({"prlimit", "--fsize=" + std::to_string(kChainStart + 16), kesto_binary(),
                                           "image.bin", "/pci", "extract"});
    EXPECT_EQ(reading.exit_code, 1) << reading.out << reading.err;
    EXPECT_NE(reading.out.find("image.bin file can't be written: its check bytes are not updated."), std::string::npos)
        << reading.out;
    EXPECT_EQ(image(), unmatched);
    EXPECT_EQ(folder_entries(), files);
}

// What a run spent on files beyond reading and writing them: copies of a file's contents and
// folders made.
struct FileCosts {
    int copies = 0;
    int folders = 0;
};

// Runs kesto under strace and counts its copies and folders.
FileCosts file_costs(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv{"strace", "-f", "-o", "calls.txt", "-e", "trace=copy_file_range,mkdir", kesto_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    run_program(argv, input);
    const Bytes calls = read_file("calls.txt").value_or(Bytes{});
    const std::string text(calls.begin(), calls.end());
    FileCosts costs;
    // A copy ends with the call that copies nothing more.
    for (size_t at = 0; (at = text.find("copy_file_range(", at)) != std::string::npos; ++at) {
        if (text.compare(text.find('=', text.find(')', at)), 3, "= 0") == 0) ++costs.copies;
    }
    for (size_t at = 0; (at = text.find("mkdir(", at)) != std::string::npos; ++at) ++costs.folders;
    std::remove("calls.txt");
    return costs;
}

TEST_F(ImageUpdate, OnlyARunThatChangesTheImageCopiesItAndOnlyAnAddMakesAWorkFolder) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        bool mend_check_bytes;  // a byte of the area is changed after the check bytes were set
        int copies;
        int folders;
    };
    const std::vector<Case> cases = {
        {"an extract", {"image.bin", "/vga", "extract"}, "1\n", false, 0, 0},
        {"a listing that leaves the micro code module", {"image.bin", "/d"}, "", false, 0, 0},
        {"a release", {"image.bin", "/vga", "release"}, "1\n", false, 1, 0},
        {"an extract from an image whose check bytes are mended", {"image.bin", "/vga", "extract"}, "1\n", true, 1, 0},
        {"an add", {"image.bin", "/oem0", "oem.bin"}, "", false, 1, 1},
    };
    write_file("oem.bin", counting(300));
    plan.modules = {vga_module(0x1234, 0x1111, 0x4080), vga_module(0x1234, 0x2222, 0x4081),
                    packed_member(counting(400), "CPUCODE.BIN", 0x4001, 0)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_image();
        if (c.mend_check_bytes) {
            Bytes image = before;
            image[kAreaEnd - 16] ^= 0x5A;
            write_file(kImageName, image);
        }
        const FileCosts costs = file_costs(c.args, c.input);
        EXPECT_EQ(costs.copies, c.copies);
        EXPECT_EQ(costs.folders, c.folders);
        if (c.copies == 0) {
            expect_image_unchanged();
        } else {
            expect_check_bytes();
            EXPECT_NE(image(), before);
        }
        for (const char* left : {"VGA.ROM", "FILE_BUF.BIN", "bios.rom", "original.tmp"}) std::remove(left);
    }
}

TEST_F(ImageUpdate, ALinkedImageIsReplacedWhereItLivesWithItsMode) {
    write_image();
    write_file("vga.rom", pci_option_rom(16, 0x1234, 0x1111));
    fs::create_directory("boards");
    fs::rename("image.bin", "boards/image.bin");
    fs::permissions("boards/image.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("boards/image.bin", "image.bin");
    ASSERT_EQ(run_kesto({"image.bin", "/vga", "vga.rom"}).exit_code, 0);
    EXPECT_TRUE(fs::is_symlink("image.bin")) << "the link stays a link";
    EXPECT_NE(read_file("boards/image.bin"), before);
    EXPECT_EQ(fs::status("boards/image.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator("boards"), fs::directory_iterator()), 1);
}

// Runs the shell command with the built kesto as "$0".
RunResult shell_with_kesto(const std::string& command) { return run_program({"sh", "-c", command, kesto_binary()}); }

TEST_F(ImageUpdate, RunsInOneFolderNeverMix) {
    write_image();
    write_file("a.bin", before);
    write_file("b.bin", before);
    const Bytes rom_a = pci_option_rom(8, 0x1234, 0x1111, 0x11), rom_b = pci_option_rom(8, 0x1234, 0x2222, 0x22);
    write_file("a.rom", rom_a);
    write_file("b.rom", rom_b);
    for (int pair = 0; pair < 20; ++pair) {
        write_file("a.bin", before);
        write_file("b.bin", before);
        const RunResult run =
            shell_with_kesto("\"$0\" a.bin /pci a.rom >a.out & \"$0\" b.bin /pci b.rom >b.out & wait");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        for (const auto& [image_name, rom] : {std::pair{"a.bin", rom_a}, std::pair{"b.bin", rom_b}}) {
            const auto chain = read_chain(*read_file(image_name), kChainStart, kAreaEnd);
            ASSERT_EQ(chain.size(), 1u) << image_name << " pair " << pair;
            EXPECT_EQ(unpacked(chain[0].module), rom) << image_name << " pair " << pair;
        }
    }
}

TEST_F(ImageUpdate, TwoRunsOnOneImageTakeTurns) {
    write_image();
    write_file("a.rom", pci_option_rom(8, 0x1234, 0x1111, 0x11));
    write_file("oem.bin", Bytes(3000, 0x33));
    for (int pair = 0; pair < 5; ++pair) {
        write_file("image.bin", before);
        const RunResult run = shell_with_kesto(
            "\"$0\" image.bin /pci a.rom >1.out 2>1.err & \"$0\" image.bin /oem0 oem.bin >2.out 2>2.err & wait;"
            " cat 1.err 2.err");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // Neither run's module is lost to the other's replacement of the image.
        std::vector<uint16_t> segments = chain_segments(chain());
        std::sort(segments.begin(), segments.end());
        EXPECT_EQ(segments, (std::vector<uint16_t>{0x4012, 0x4086})) << "pair " << pair;
        EXPECT_LE(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "a waiting run says so once: " << run.out;
        expect_check_bytes();
    }
}

TEST_F(ImageUpdate, AnImageThatAFileLeftBehindWouldReplaceIsRefused) {
    write_image();
    write_file("vga.rom", pci_option_rom(16, 0x1234, 0x1111));
    struct Case {
        const char* image;
        std::vector<std::string> options;
        const char* work_file;
    };
    const Case cases[] = {
        {"bios.rom", {"/vga", "vga.rom"}, "bios.rom"},
        {"BIOS.ROM", {"/vga", "vga.rom"}, "bios.rom"},  // one file on a FAT stick
        {"original.tmp", {"/d"}, "original.tmp"},
        {"FILE_BUF.BIN", {"/d"}, "FILE_BUF.BIN"},
        {"board.bin", {"/vga", "vga.rom"}, "bios.rom"},  // bios.rom is another name of the image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        for (const auto& entry : fs::directory_iterator(".")) {
            if (entry.path().filename() != "vga.rom") fs::remove(entry.path());
        }
        write_file(c.image, before);
        if (std::string(c.image) == "board.bin") fs::create_hard_link("board.bin", "bios.rom");
        std::vector<std::string> args{c.image};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = run_kesto(args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.out.find(std::string(c.image) + " file bears the name of a work file (" + c.work_file + ")"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(read_file(c.image), before);
    }
    // A scratch file's name is the run's own business now: such an image is used like any other.
    write_file("FILE_BUF.STV", before);
    EXPECT_EQ(run_kesto({"FILE_BUF.STV", "/vga", "vga.rom"}).exit_code, 0);
    EXPECT_EQ(read_chain(*read_file("FILE_BUF.STV"), kChainStart, kAreaEnd).size(), 1u);
}

}  // namespace
}  // namespace kesto::test
