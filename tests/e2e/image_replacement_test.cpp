// The fresh copy that replaces an image: made from the file the run locked, wherever it lies and
// however long its path, kept with its owner, group, attributes and mode, refused with its cause
// when it cannot be made, and never put in place of a name that has come to name another file.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

namespace fs = std::filesystem;

class ImageReplacement : public E2eTest {
protected:
    void SetUp() override {
        plan.modules = {stored_member(pci_option_rom(4, 0x1234, 0x1111, 0x61), "OLD.ROM", 0x4080, 0),
                        stored_member(pci_option_rom(4, 0x1234, 0x2222, 0x62), "OLD.ROM", 0x4081, 0)};
        write_image();
        write_file("vga.rom", pci_option_rom(16, 0x1234, 0x3333));
    }

    // Gives the names in the current folder that a fresh copy of the image would have.
    static std::vector<std::string> scratch_names(const fs::path& folder = ".") {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".kesto-") != std::string::npos) names.push_back(name);
        }
        return names;
    }
};

// Runs the shell command with the built kesto as "$0"; gives what it printed.
RunResult shell_with_kesto(const std::string& command) { return run_program({"bash", "-c", command, kesto_binary()}); }

TEST_F(ImageReplacement, AnImageLinkRepointedWhileTheRunWaitsLeavesBothFilesAsTheyWere) {
    fs::rename("image.bin", "board.bin");
    const Bytes text(660 * 1024, 'x');
    write_file("notes.txt", text);
    fs::create_symlink("board.bin", "current.bin");
    // The run locks and reads board.bin, then waits at its slot prompt while the link is re-pointed.
    const RunResult run = shell_with_kesto(
        "mkfifo answers; exec 3<>answers; \"$0\" current.bin /vga release <&3 >out.txt 2>err.txt & pid=$!; i=0;"
        " until grep -q 'Enter a choice' out.txt || [ $i -ge 600 ]; do sleep 0.05; i=$((i+1)); done;"
        " ln -sfn notes.txt current.bin; echo 1 >&3; wait $pid; echo $?; cat err.txt");
    EXPECT_EQ(run.out, "1\ncurrent.bin file now names another file than the one this run locked; no file was changed.\n");
    EXPECT_EQ(read_file("board.bin"), before);
    EXPECT_EQ(read_file("notes.txt"), text);
    EXPECT_EQ(fs::read_symlink("current.bin"), "notes.txt");
    EXPECT_TRUE(scratch_names().empty());

    // Unchanged, the link's target is replaced, and the link stays a link.
    fs::remove("current.bin");
    fs::create_symlink("board.bin", "current.bin");
    ASSERT_EQ(run_program({kesto_binary(), "current.bin", "/vga", "release"}, "1\n").exit_code, 0);
    EXPECT_TRUE(fs::is_symlink("current.bin"));
    EXPECT_NE(read_file("board.bin"), before);
}

TEST_F(ImageReplacement, AnImageWhosePathPassesTheSystemsLimitIsChanged) {
    // Twenty folders of 250 letters: about 5,000 bytes below the scratch folder.
    const std::string name(250, 'd');
    const RunResult run = shell_with_kesto(
        "top=$PWD; for i in $(seq 20); do mkdir " + name + " && cd " + name + " || exit 9; done;"
        " cp \"$top/image.bin\" \"$top/vga.rom\" . && [ ${#PWD} -gt 4096 ] || exit 8;"
        " \"$0\" image.bin /vga vga.rom >\"$top/out.txt\"; code=$?; cp image.bin \"$top/after.bin\"; ls -A >\"$top/ls.txt\";"
        " cd \"$top\" && rm -rf " + name + "; exit $code");
    ASSERT_EQ(run.exit_code, 0) << run.err << std::string(read_file("out.txt").value_or(Bytes{}).begin(),
                                                          read_file("out.txt").value_or(Bytes{}).end());
    const auto chain = read_chain(*read_file("after.bin"), kChainStart, kAreaEnd);
    EXPECT_EQ(chain.size(), 3u);
    const Bytes listing = *read_file("ls.txt");
    EXPECT_EQ(std::string(listing.begin(), listing.end()).find(".kesto-"), std::string::npos) << "a copy was left";
}

// Runs the shell command in a mount namespace of its own, as root; gives nothing where that is
// not allowed here.
std::optional<RunResult> in_own_mounts(const std::string& command) {
    if (geteuid() != 0 || !have_program("unshare")) return std::nullopt;
    const RunResult probe = run_program({"unshare", "-m", "true"});
    if (probe.exit_code != 0) return std::nullopt;
    return run_program({"unshare", "-m", "bash", "-c", command, kesto_binary()});
}

TEST_F(ImageReplacement, AChangeWorksWithoutTheSystemsViewOfDescriptors) {
    const std::optional<RunResult> run =
        in_own_mounts("mount -t tmpfs none /proc && [ ! -e /proc/self ] && \"$0\" image.bin /vga vga.rom");
    if (!run) GTEST_SKIP() << "no mount namespace of its own here";
    // A leak checker, where the tool is built with one, needs /proc itself at the end of the run.
    if (run->err.find("LeakSanitizer") != std::string::npos) GTEST_SKIP() << "the leak checker needs /proc";
    ASSERT_EQ(run->exit_code, 0) << run->out << run->err;
    EXPECT_EQ(chain().size(), 3u);
    expect_check_bytes();
    EXPECT_TRUE(scratch_names().empty());
}

TEST_F(ImageReplacement, AFullFileSystemIsNamedWithTheRoomNeeded) {
    fs::create_directory("small");
    const std::optional<RunResult> run = in_own_mounts(
        "mount -t tmpfs -o size=600k none small && cp image.bin vga.rom small/ && cd small &&"
        " head -c $(( $(df -B1 --output=avail . | tail -1) - 128 * 1024 )) /dev/zero >fill 2>/dev/null;"
        " \"$0\" image.bin /vga vga.rom; echo \"exit $?\"; cmp -s image.bin ../image.bin && echo same; ls -A");
    if (!run) GTEST_SKIP() << "no mount namespace of its own here";
    const std::string needed = "image.bin file can't be copied: 524288 bytes are needed in its folder, ";
    EXPECT_NE(run->out.find(needed), std::string::npos) << run->out;
    EXPECT_NE(run->out.find(" are free\n"), std::string::npos) << run->out;
    EXPECT_EQ(run->out.find("can't be opened for writing"), std::string::npos) << run->out;
    EXPECT_NE(run->out.find("exit 0\nsame\nfill\nimage.bin\nvga.rom\n"), std::string::npos) << run->out;
}

TEST_F(ImageReplacement, AFolderThatMayNotBeWrittenIsNamedAsTheCause) {
    std::vector<std::string> argv;
    if (geteuid() == 0) {
        // Root may write anything: the run takes the rights of nobody instead.
        if (!have_program("setpriv")) GTEST_SKIP() << "setpriv is not installed";
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    argv.insert(argv.end(), {kesto_binary(), "image.bin", "/vga", "release"});
    fs::permissions("image.bin", fs::perms::all);
    fs::permissions(dir.path(), static_cast<fs::perms>(0555));
    const RunResult run = run_program(argv, "1\n");
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(run.out, "KESTO V6.06\nimage.bin file can't be copied: its folder may not be written\n");
    EXPECT_EQ(run.exit_code, 0);
    expect_image_unchanged();
}

// Gives the owner, group and mode of the file.
struct Ownership {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Ownership&) const = default;
};
Ownership ownership_of(const char* path) {
    struct stat status {};
    EXPECT_EQ(::stat(path, &status), 0);
    return {status.st_uid, status.st_gid, static_cast<mode_t>(status.st_mode & 07777)};
}

TEST_F(ImageReplacement, TheOwnerGroupModeAndAttributesAreKeptAsFarAsTheRunMay) {
    if (geteuid() != 0 || !have_program("setpriv")) GTEST_SKIP() << "needs root (and setpriv) to give files away";
    fs::permissions(dir.path(), fs::perms::all);
    struct Case {
        const char* what;
        Ownership image;
        bool as_member;     // run as nobody, a member of the image's group
        Ownership after;
        std::string warning;
    };
    const Case cases[] = {
        {"root changes another user's set-user-ID image", {1234, 1234, 04755}, false, {1234, 1234, 04755}, ""},
        {"root changes a set-group-ID image", {0, 4242, 02775}, false, {0, 4242, 02775}, ""},
        {"a member of the group changes it", {0, 4242, 0664}, true, {65534, 4242, 0664},
         "WARNING: image.bin file's owner could not be kept.\n"},
        {"a member keeps the group's set-group-ID bit, not the owner's", {0, 4242, 06776}, true, {65534, 4242, 02776},
         "WARNING: image.bin file's owner could not be kept.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("image.bin", before);
        ASSERT_EQ(::chown("image.bin", c.image.uid, c.image.gid), 0);
        ASSERT_EQ(::chmod("image.bin", c.image.mode), 0);
        const bool attribute = ::setxattr("image.bin", "user.origin", "board-7", 7, 0) == 0;
        std::vector<std::string> argv;
        if (c.as_member) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--groups=4242"};
        argv.insert(argv.end(), {kesto_binary(), "image.bin", "/vga", "vga.rom"});
        const RunResult run = run_program(argv);
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_EQ(chain().size(), 3u);
        EXPECT_EQ(ownership_of("image.bin"), c.after);
        const std::string tail = "\n" + c.warning;
        EXPECT_EQ(run.out.compare(run.out.size() - std::min(run.out.size(), tail.size()), tail.size(), tail), 0) << run.out;
        if (attribute) {
            char value[16] = {};
            EXPECT_EQ(::getxattr("image.bin", "user.origin", value, sizeof value), 7);
            EXPECT_STREQ(value, "board-7");
        }
        EXPECT_TRUE(scratch_names().empty());
    }
}

}  // namespace
}  // namespace kesto::test
