// Images the user may read but not write: listed and extracted, also from a folder the user may not
// write, and refused with a message of their own by the options that change the image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

namespace fs = std::filesystem;

constexpr char kNobody[] = "65534";

class ReadOnlyImage : public E2eTest {
protected:
    void SetUp() override {
        // A stored micro code module goes through FILE_BUF.BIN on its way to the table.
        plan.modules = {stored_member(microcode_unit(0x13, 0x0652, 1), "CPUCODE.BIN", 0x4001, 0),
                        stored_member(pci_option_rom(4, 0x1234, 0x1111), "VGA.ROM", 0x4080, 0)};
        write_image();
        if (geteuid() != 0) return;
        // Root may write anything: the runs take the rights of nobody instead.
        if (!have_program("setpriv")) GTEST_SKIP() << "setpriv is not installed";
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        const RunResult probe = unprivileged({});
        if (probe.out.rfind("KESTO V6.06", 0) != 0) GTEST_SKIP() << "kesto cannot be run as nobody here";
    }

    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }

    // Makes the image readable only, and the folder writable by everyone or by nobody.
    void restrict_rights(bool folder_writable) {
        fs::permissions("image.bin", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const fs::perms folder = folder_writable ? fs::perms::all
                                                 : fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                       fs::perms::group_exec | fs::perms::others_read |
                                                       fs::perms::others_exec;
        fs::permissions(dir.path(), folder);
    }

    // Runs kesto on "image.bin" without the rights of root.
    RunResult unprivileged(std::vector<std::string> args, const std::string& input = {}) {
        std::vector<std::string> argv;
        if (geteuid() == 0) argv = {"setpriv", std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody,
                                    "--clear-groups"};
        argv.push_back(kesto_binary());
        if (!args.empty()) argv.push_back("image.bin");
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, input);
    }
};

// Gives units one after the other.
Bytes joined(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(ReadOnlyImage, InAFolderNobodyMayWriteItIsListedWholeAndOnlyTheFilesAreMissing) {
    // Stored micro code is shown as it stands; packed micro code is unpacked in memory, and only the
    // copy of the module that a listing leaves behind is missing.
    const Bytes packed = packed_member(joined({microcode_unit(0x31, 0x06F0, 8), microcode_unit(0x32, 0x06F1, 8)}),
                                       "CPUCODE.BIN", 0x4001, 0);
    ASSERT_EQ(std::string(packed.begin() + 2, packed.begin() + 7), "-lh5-");
    const struct {
        Bytes microcode;
        std::string cells;
        std::string after_table;
    } cases[] = {
        {plan.modules[0], "SLOT1  13   0652  |  ", ""},
        {packed, "MOBILE 31   06F0  |  MOBILE 32   06F1  |  ",
         "\nCan't write FILE_BUF.BIN file; the listing leaves no copy of the micro code module.\n"},
    };
    for (const auto& c : cases) {
        fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::permissions("image.bin", fs::perms::owner_write, fs::perm_options::add);
        plan.modules[0] = c.microcode;
        write_image();
        const RunResult writable = kesto({"/d"});
        EXPECT_NE(writable.out.find(c.cells), std::string::npos) << writable.out;
        fs::remove("FILE_BUF.BIN");
        restrict_rights(false);

        const RunResult listed = unprivileged({"/d"});
        EXPECT_EQ(listed.exit_code, 0);
        EXPECT_EQ(listed.out, writable.out + c.after_table);
        EXPECT_EQ(dir.files(), std::vector<std::string>{"image.bin"});
    }

    const RunResult extracted = unprivileged({"/vga", "extract"}, "\n");
    EXPECT_NE(extracted.out.find("Can't write FILE_BUF.BIN; nothing is extracted."), std::string::npos) << extracted.out;
    EXPECT_EQ(dir.files(), std::vector<std::string>{"image.bin"});
    expect_image_unchanged();
}

TEST_F(ReadOnlyImage, CheckAndJsonReadItAndLeaveNothingBehind) {
    restrict_rights(false);
    const RunResult checked = unprivileged({"/check"});
    EXPECT_EQ(checked.exit_code, 0) << checked.out;
    EXPECT_NE(checked.out.find("\n3 modules, all sound\n"), std::string::npos) << checked.out;
    const RunResult json = unprivileged({"/json"});
    EXPECT_EQ(json.exit_code, 0);
    EXPECT_EQ(json.out.substr(0, 17), "{\n  \"version\": 1,");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"image.bin"});
    expect_image_unchanged();
}

TEST_F(ReadOnlyImage, InAWritableFolderTheListingIsWholeAndAnExtractWorks) {
    const RunResult writable = kesto({"/d"});
    restrict_rights(true);

    const RunResult listed = unprivileged({"/d"});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.out, writable.out);

    // A CRLF answer names the file without its carriage return.
    const RunResult extracted = unprivileged({"/vga", "extract"}, "out.rom\r\n");
    EXPECT_EQ(extracted.out, "KESTO V6.06\nVGA ROM - - - [1] : VGA.ROM\n"
                             "Enter an extract file Name :(VGA.ROM) [VGA-1] ROM is extracted to out.rom\n");
    EXPECT_EQ(extracted.exit_code, 0);
    EXPECT_EQ(read_file("out.rom"), pci_option_rom(4, 0x1234, 0x1111));
    expect_image_unchanged();
}

TEST_F(ReadOnlyImage, OptionsThatChangeTheImageAreRefusedWithTheirOwnMessage) {
    write_file("vga.rom", pci_option_rom(4, 0x1234, 0x2222));
    restrict_rights(true);
    const struct {
        std::vector<std::string> args;
        std::string report;
        int exit_code;
    } cases[] = {
        {{"/vga", "vga.rom"}, "", 0},
        {{"/err", "/vga", "vga.rom"}, "\n!!! Combine VGA have some error.\n", 1},
        {{"/err", "/oem0", "release"}, "\n!!! Combine OEM0 have some error.\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const RunResult run = unprivileged(c.args);
        EXPECT_EQ(run.out, "KESTO V6.06\nimage.bin file can't be opened for writing\n" + c.report);
        EXPECT_EQ(run.exit_code, c.exit_code);
    }
    expect_image_unchanged();
}

}  // namespace
}  // namespace kesto::test
