// Release and extract end to end: the slot choice, the search, the files an extraction leaves,
// the chain closed behind a released module, and the names an extraction refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "codec/little_endian.h"
#include "codec/file_codec.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "tests/support/e2e_test.h"
#include "tests/support/sample_data.h"

namespace kesto::test {
namespace {

// Gives the system option ROM of that file name, or nothing when it is not installed.
std::optional<Bytes> system_rom(const std::string& file_name) {
    // The folder plays no part in the match: the last path component alone is compared, and the
    // first hit wins.
    for (const auto& path : system_option_roms()) {
        if (path.filename() == file_name) return read_file(path);
    }
    // An empty result is no failure by itself; the test that asks for the ROM turns it into a
    // skip.
    return std::nullopt;
}

using ReleaseExtract = E2eTest;

// One line of input can answer two questions. The first character picks the slot, and what follows
// it up to the line end is the file name; an empty rest takes the stored name. In "Ae1000.bin" the
// A picks pxe-e1000.rom and "e1000.bin" becomes the file written.
TEST_F(ReleaseExtract, PciChoiceByLetterThenTheRestOfTheLineTakesTheStoredName) {
    const auto e1000 = system_rom("pxe-e1000.rom");
    const auto rtl8139 = system_rom("pxe-rtl8139.rom");
    if (!e1000 || !rtl8139) GTEST_SKIP() << "the ipxe-qemu option ROMs are not installed";
    // The type words 0x4086 and 0x4088 show up as slots A and C. No module has 0x4087, so the
    // answer B is a valid letter that finds nothing. The logo between the two ROMs is there for
    // the /logo option at the end of each run.
    plan.modules = {packed_member(*e1000, "pxe-e1000.rom", 0x4086, 0), stored_member(counting(40), "LOGO.BMP", 0x4000, 0),
                    packed_member(*rtl8139, "pxe-rtl8139.rom", 0x4088, 0)};
    const Bytes image = build_consistent_image(plan);
    const std::string candidates =
        "KESTO V6.06\n"
        "PCI driver - - - [A] : pxe-e1000.rom\n"
        "PCI driver - - - [C] : pxe-rtl8139.rom\n"
        "Enter a choice:";

    // The field rest_of_output holds what follows the question. Left empty, it also marks a run
    // that ended at the question, and the loop derives from that whether the logo release is
    // expected.
    struct Case {
        std::string input;
        std::string rest_of_output;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {"c\n",
         "Enter an extract file Name :(pxe-rtl8139.rom) [PCI-C] ROM is extracted to pxe-rtl8139.rom\n",
         {"image.bin", "pxe-rtl8139.rom"}},
        {"Ae1000.bin\n",
         "Enter an extract file Name :(pxe-e1000.rom) [PCI-A] ROM is extracted to e1000.bin\n",
         {"e1000.bin", "image.bin"}},
        // A CRLF line end: the carriage return left behind the choice is no name.
        {"c\r\n",
         "Enter an extract file Name :(pxe-rtl8139.rom) [PCI-C] ROM is extracted to pxe-rtl8139.rom\n",
         {"image.bin", "pxe-rtl8139.rom"}},
        {"B\n", "Can't found [PCI] ROM...\n", {"image.bin"}},
        // Any other character ends the run: the /logo turn behind it is not processed.
        {"9\n", "", {"image.bin"}},
        {"", "", {"image.bin"}},
    };
    for (const Case& c : cases) {
        // The exact file list checked below must speak for this run alone, so whatever the case
        // before extracted has to go first.
        for (const std::string& file : dir.files()) std::filesystem::remove(file);
        const ImageRun run = run_on_image(image, {"/pci", "extract", "/logo", "release"}, c.input);
        // A choice without a module, such as B, fails its own option only: the /logo turn still
        // runs and its message follows. After "9" or at the end of input nothing more is printed.
        const std::string logo_release = c.rest_of_output.empty() ? "" : "[Logo] ROM is release";
        EXPECT_EQ(run.result.out, candidates + c.rest_of_output + logo_release) << c.input;
        EXPECT_EQ(dir.files(), c.files) << c.input;
        if (c.input == "c\n") {
            EXPECT_EQ(read_file("pxe-rtl8139.rom"), rtl8139);
        }
        if (c.input.starts_with("A")) {
            EXPECT_EQ(read_file("e1000.bin"), e1000);
        }
        // In the other cases the logo release has changed the image on purpose, so a comparison
        // with the original makes sense only where the run stopped early.
        if (logo_release.empty()) {
            EXPECT_EQ(run.image, image) << c.input;
        }
    }
}

// A release must leave the very image that would have been built without the module. The expected
// images therefore come from copies of the plan with one member left out, and the module behind
// must have moved up against its new neighbour.
TEST_F(ReleaseExtract, IsaReleaseBySlotLabelClosesTheChain) {
    const Bytes isa_a = stored_member(counting(0x200, 3), "ISA_A.ROM", 0x40A0, 0);
    // Type 0x40A5 is five past 0x40A0, the type of slot A. Counted in letters that is F, while the
    // label shown is 2, so both answers must reach this module.
    const Bytes isa_2 = packed_member(option_rom(8, std::nullopt, 7), "ISA_2.ROM", 0x40A5, 0);
    const Bytes behind = stored_member(counting(0x99, 9), "OEM.BIN", 0x4012, 0);
    plan.modules = {isa_a, isa_2, behind};
    const Bytes image = build_consistent_image(plan);
    ImagePlan without_isa_2 = plan;
    without_isa_2.modules = {isa_a, behind};
    ImagePlan without_isa_a = plan;
    without_isa_a.modules = {isa_2, behind};

    struct Case {
        std::string input;
        std::string result;
        Bytes expected;
    };
    // The answer 1 names a slot that no module here has. It must report that and leave the image
    // as it was, rather than fall back to one of the two candidates.
    const std::vector<Case> cases = {
        {"2", "[ISA-2] ROM is release\n", build_consistent_image(without_isa_2)},
        {"F", "[ISA-2] ROM is release\n", build_consistent_image(without_isa_2)},
        {"a", "[ISA-A] ROM is release\n", build_consistent_image(without_isa_a)},
        {"1", "Can't found [ISA] ROM...\n", image},
    };
    for (const Case& c : cases) {
        const ImageRun run = run_on_image(image, {"/isa", "release"}, c.input);
        EXPECT_EQ(run.result.out,
                  "KESTO V6.06\n"
                  "ISA ROM - - - [A] : ISA_A.ROM\n"
                  "ISA ROM - - - [2] : ISA_2.ROM\n"
                  "Enter a choice:" +
                      c.result)
            << c.input;
        // Comparing lists of offsets makes a failure print the places that differ instead of two
        // whole images.
        EXPECT_EQ(differing_offsets(run.image, c.expected), std::vector<size_t>{}) << c.input;
    }
}

// No input is given to this run, so a question would have nothing to read. The slot number follows
// the type and not the place in the chain: 0x4082 is the third type from 0x4080 on and shows as 3,
// although the module stands second.
TEST_F(ReleaseExtract, ASingleCandidateIsTakenWithoutAQuestion) {
    const Bytes logo = stored_member(counting(0x123), "LOGO.BMP", 0x4000, 0);
    const Bytes vga = stored_member(option_rom(2), "VGA.BIN", 0x4082, 0);
    const Bytes oem = stored_member(counting(0x456), "OEM.BIN", 0x4012, 0);
    plan.modules = {logo, vga, oem};
    ImagePlan expected = plan;
    expected.modules = {logo, oem};
    const ImageRun run = run_on_image(build_consistent_image(plan), {"/vga", "release"});
    EXPECT_EQ(run.result.out, "KESTO V6.06\nVGA ROM - - - [3] : VGA.BIN\n[VGA-3] ROM is release\n");
    EXPECT_EQ(differing_offsets(run.image, build_consistent_image(expected)), std::vector<size_t>{});
}

TEST_F(ReleaseExtract, ReleaseOfTheLastMemberErasesItUpToTheAreaEnd) {
    const Bytes logo = stored_member(counting(0x123), "LOGO.BMP", 0x4000, 0);
    plan.modules = {logo, stored_member(counting(0x456), "OEM.BIN", 0x4012, 0)};
    ImagePlan expected = plan;
    expected.modules = {logo};
    // The upper-case word checks that the command is recognised whatever its case.
    const ImageRun run = run_on_image(build_consistent_image(plan), {"/oem0", "RELEASE"});
    EXPECT_EQ(run.result.out, "KESTO V6.06\n[OEM0] ROM is release");
    EXPECT_EQ(differing_offsets(run.image, build_consistent_image(expected)), std::vector<size_t>{});
}

// Both images hold a sound logo and OEM module; only the third member differs. The option names
// the logo, which is itself in order, so the refusal must come from looking at the whole chain
// before the first byte is changed.
TEST_F(ReleaseExtract, ADamagedOrOverhangingChainBehindTheModuleRefusesTheRelease) {
    // The area ends at 0x70000. Moving members over bytes that are no member, or erasing up to the
    // end over a member that overhangs it, would lose modules nobody named: nothing is written.
    const Bytes logo = stored_member(counting(0x100), "LOGO.BMP", 0x4000, 0);
    for (const bool damaged : {true, false}) {
        // The second pass would otherwise inherit the modules and the system BIOS of the first.
        plan = ImagePlan{};
        plan.modules = {logo, stored_member(counting(0x40), "OEM.BIN", 0x4012, 0)};
        if (damaged) {
            // Forty zero bytes carry no method id, so no member can be recognised where the third
            // one should start.
            plan.modules.push_back(Bytes(40, 0x00));
        } else {
            // The large system BIOS leaves about 0x200 bytes up to the area end. The two modules
            // ahead hold 0x140 bytes of data already, so the 0x300 bytes of PAST.BIN must run over
            // it.
            plan.system_bios = system_bios_member(0x70000 - 0x200);
            plan.modules.push_back(stored_member(counting(0x300), "PAST.BIN", 0x4013, 0));
        }
        const Bytes image = build_consistent_image(plan);
        // The warning has to name the member at fault, which is the third one and not the logo
        // that the option asked for. Its offset is taken from the layout, so the test holds if
        // headers change in size.
        const ImageLayout layout = image_layout(plan);
        char where[16];
        // Eight hex digits, the h and the terminating zero take 10 of the 16 bytes.
        std::snprintf(where, sizeof where, "%08Xh", static_cast<unsigned>(layout.module_offsets[2]));
        const std::string warning = damaged ? std::string("module chain is damaged at ") + where + "."
                                            : std::string("module at ") + where +
                                                  " reaches past the area end.";
        // A release, and a replacement, which takes the old module out the same way.
        write_file("new.bin", counting(0x80));
        for (const std::vector<std::string>& options : {std::vector<std::string>{"/err", "/logo", "release"},
                                                        std::vector<std::string>{"/err", "/logo", "new.bin"}}) {
            // With /err a failed option shows in the exit code, which lets the test tell a refusal
            // from a run that merely printed a warning.
            const ImageRun run = run_on_image(image, options);
            EXPECT_NE(run.result.out.find("WARNING : image.bin " + warning), std::string::npos) << run.result.out;
            EXPECT_EQ(run.result.exit_code, 1);
            EXPECT_EQ(run.image, image) << damaged;
        }
    }
}

TEST_F(ReleaseExtract, CheckBytesThatABootBlockPlacesInsideTheChainAreNotWritten) {
    // Bank 9 of a 512 KB image puts the check bytes at 1FFFEh, inside the large first module.
    plan.boot_block->checksum_page_word = 0xE009;
    plan.modules = {stored_member(counting(0x20000), "OEM.BIN", 0x4012, 0),
                    stored_member(counting(0x100), "LOGO.BMP", 0x4000, 0)};
    const Bytes image = build_consistent_image(plan);
    // This is an assertion because the rest of the test depends on it: with the check bytes
    // anywhere else, no module would be in their way.
    ASSERT_EQ(check_offset_of(plan), 0x1FFFEu);
    const ImageRun run = run_on_image(image, {"/err", "/logo", "release"});
    EXPECT_NE(run.result.out.find("image.bin check bytes at 0001FFFEh lie inside the module"),
              std::string::npos)
        << run.result.out;
    EXPECT_EQ(run.result.exit_code, 1);
    // The two check bytes are compared alone, since the test makes no demand on what the release
    // does to the rest of the image.
    EXPECT_EQ(run.image[0x1FFFE], image[0x1FFFE]);
    EXPECT_EQ(run.image[0x1FFFF], image[0x1FFFF]);
}

TEST_F(ReleaseExtract, AMemberWhoseExtentWrapsAt32BitsEndsEveryWalk) {
    // Header size 0 and packed size 0xFFFFFFFD: its extent is 2^32, which 32 bits see as 0.
    Bytes wrapping(40, 0);
    std::copy_n("-lh0-", 5, wrapping.begin() + 2);
    store_le32(wrapping.data() + 7, 0xFFFFFFFD);
    store_le16(wrapping.data() + 17, 0x4013);
    // A name length of 1 and the letter W give the listing something to show, so the test can see
    // that the member itself is still listed before the walk ends.
    wrapping[21] = 1;
    wrapping[22] = 'W';
    const Bytes logo = stored_member(counting(0x20), "LOGO.BMP", 0x4000, 0);
    plan.modules = {logo, wrapping, stored_member(counting(0x20), "OEM.BIN", 0x4014, 0)};
    const Bytes image = build_consistent_image(plan);

    const ImageRun listed = run_on_image(image, {"/d"});
    // The total follows directly after the second row. The OEM.BIN module behind it is not listed,
    // because a step of 2^32 bytes leads out of the image.
    EXPECT_NE(listed.result.out.find("  2. OEM1 CODE         00000h(0.00K)   00000h(0.00K)   W\n\n  Total"),
              std::string::npos)
        << listed.result.out;

    // Its extent reaches far past the area end: it is not released, and the search steps past it.
    const ImageRun released = run_on_image(image, {"/oem1", "release", "/oem2", "release"});
    EXPECT_NE(released.result.out.find("reaches past the area end."),
              std::string::npos)
        << released.result.out;
    EXPECT_NE(released.result.out.find("Can't found [O"), std::string::npos) << released.result.out;
    EXPECT_EQ(released.image, image);
}

// The second option is there to show the missing line end: its message must follow directly on the
// extracted name. The question shows the stored name with its DOS path, while the file written
// takes the part after the last backslash.
TEST_F(ReleaseExtract, ExtractWithTheStoredNameHasNoLineEndAndATypedNameReplacesAFile) {
    const Bytes bitmap = counting(0x777, 5);
    plan.modules = {packed_member(bitmap, "i:\\eprom\\R4ODID.BMP", 0x4000, 0)};
    const Bytes image = build_consistent_image(plan);
    const ImageRun run = run_on_image(image, {"/logo", "extract", "/oem0", "release"}, "\n");
    EXPECT_EQ(run.result.out,
              "KESTO V6.06\n"
              "Enter an extract file Name :(i:\\eprom\\R4ODID.BMP) [Logo] ROM is extracted to R4ODID.BMP"
              "Can't found [OEM0] ROM...\n");
    EXPECT_EQ(read_file("R4ODID.BMP"), bitmap);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"R4ODID.BMP", "image.bin"}));
    EXPECT_EQ(run.image, image);

    // A name typed by the user is an explicit choice and may replace a file. The same collision
    // with a name stored in the image is refused, as TheStoredNameNeverReplacesAnExistingEntry
    // checks.
    write_text("older.bmp", "an older file");
    const ImageRun typed = run_on_image(image, {"/logo", "extract"}, "older.bmp\n");
    EXPECT_EQ(typed.result.out,
              "KESTO V6.06\nEnter an extract file Name :(i:\\eprom\\R4ODID.BMP) [Logo] ROM is extracted to older.bmp");
    EXPECT_EQ(read_file("older.bmp"), bitmap);
}

// A name that the image chooses never replaces what stands under it, a dot-file, a read-only file,
// a folder or a link included: the data stays in original.tmp, and the run says so.
TEST_F(ReleaseExtract, TheStoredNameNeverReplacesAnExistingEntry) {
    const Bytes data = counting(0x2345, 3);
    struct Case {
        std::string stored_name;
        std::function<void(const std::string&)> make;  // puts something under the name
    };
    const std::vector<Case> cases = {
        {"R4ODID.BMP", [](const std::string& name) { write_text(name, "an older file"); }},
        {"c:\\home\\.bashrc", [](const std::string& name) { write_text(name, "an older file"); }},
        {"LOCKED.BIN",
         [](const std::string& name) {
             // The text has to be written before the rights are taken away; the other way round an
             // ordinary user could not create the content.
             write_text(name, "an older file");
             ::chmod(name.c_str(), 0444);
         }},
        {"dir", [](const std::string& name) { std::filesystem::create_directory(name); }},
        {"LINK.BIN", [](const std::string& name) { std::filesystem::create_symlink("older", name); }},
    };
    // This gives the list its one element, so that each case below can assign its own member to
    // modules[0].
    plan.modules = {packed_member(data, "", 0x4012, 0)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored_name);
        plan.modules[0] = packed_member(data, c.stored_name, 0x4012, 0);
        const Bytes image = build_consistent_image(plan);
        // LINK.BIN points to this file. Its content is compared after each run, so that a write
        // going through the link would show even though the link itself still stands.
        write_text("older", "an older file");
        // For "c:\home\.bashrc" this gives ".bashrc". Without a backslash find_last_of returns
        // npos, and npos + 1 wraps to 0, so a plain name such as "dir" is kept whole.
        const std::string name = c.stored_name.substr(c.stored_name.find_last_of('\\') + 1);
        c.make(name);
        const ImageRun run = run_on_image(image, {"/oem0", "extract"}, "\n");
        EXPECT_EQ(run.result.out, "KESTO V6.06\nEnter an extract file Name :(" + c.stored_name + ") " + name +
                                      " file exists; the extracted data stays in original.tmp.\n");
        EXPECT_EQ(read_file("original.tmp"), data);
        const Bytes older = {'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'f', 'i', 'l', 'e'};
        EXPECT_EQ(read_file("older"), older);
        if (std::filesystem::is_symlink(name) || std::filesystem::is_directory(name)) {
            // The link is tested first, so is_empty is asked for the folder alone. A folder that
            // is no longer empty would mean that the data was put into it.
            EXPECT_TRUE(std::filesystem::is_symlink(name) || std::filesystem::is_empty(name));
        } else {
            EXPECT_EQ(read_file(name), older);
        }
        // Removing takes the link and not its target, and it works on the read-only file too,
        // since deleting needs rights on the folder and not on the file.
        std::filesystem::remove(name);
        std::filesystem::remove("original.tmp");
    }
}

TEST_F(ReleaseExtract, NotFoundReportsWithTheKindsShortName) {
    plan.modules = {stored_member(counting(0x10), "PCI.ROM", 0x4090, 0)};
    const Bytes image = build_consistent_image(plan);
    EXPECT_EQ(run_on_image(image, {"/logo", "release"}).result.out, "KESTO V6.06\nCan't found [Logo] ROM...\n");
    EXPECT_EQ(run_on_image(image, {"/vga", "extract"}).result.out, "KESTO V6.06\nCan't found [VGA] ROM...\n");
    // The module has type 0x4090 and the option asks for 0x4091, so a near miss must not count as
    // a match.
    EXPECT_EQ(run_on_image(image, {"/other", "4091:0", "release"}).result.out,
              "KESTO V6.06\nCan't found [Other] ROM...\n");
}

// A stored name is reduced to its last component before it is judged. So "../escape.bin" and
// "/etc/kesto-test.bin" are written into the current folder, while "C:\DOS\.." leaves "..",
// "tools/" leaves nothing and "tools/--help" leaves something that looks like an option. Those are
// refused.
TEST_F(ReleaseExtract, StoredNamesThatNameNoFileHereAreRefused) {
    const Bytes data = counting(0x80);
    struct Case {
        std::string stored_name;
        std::vector<std::string> files;  // besides the image
    };
    // A hex escape runs on as long as hex digits follow. In these names it is ended by "[" or ".",
    // so a new name with a digit or a letter from a to f behind the escape would need its literal
    // split.
    const std::vector<Case> cases = {
        {"../escape.bin", {"escape.bin"}},
        {"/etc/kesto-test.bin", {"kesto-test.bin"}},
        {"C:\\DOS\\..", {}},
        {"tools/", {}},
        {"", {}},
        // A name that a later command would take for an option, or that hides in a listing.
        {"-rf", {}},
        {"tools/--help", {}},
        {"a\x1b[2Kb.bin", {}},
        {"name\r.bin", {}},
        {"del\x7f.bin", {}},
    };
    for (const Case& c : cases) {
        for (const std::string& file : dir.files()) std::filesystem::remove(file);
        plan = ImagePlan{};
        plan.modules = {stored_member(data, c.stored_name, 0x4012, 0)};
        const ImageRun run = run_on_image(build_consistent_image(plan), {"/err", "/oem0", "extract"}, "\n");
        std::vector<std::string> files = c.files;
        files.push_back(kImageName);
        // The image name was appended at the end, whereas the folder listing is compared in sorted
        // order.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(dir.files(), files) << c.stored_name;
        if (c.files.empty()) {
            EXPECT_NE(run.result.out.find("Stored name [" + c.stored_name + "] names no file to extract to; nothing is written."),
                      std::string::npos)
                << run.result.out;
            EXPECT_NE(run.result.out.find("!!! Combine OEM0 have some error."), std::string::npos);
            EXPECT_EQ(run.result.exit_code, 1);
        } else {
            EXPECT_EQ(read_file(c.files[0]), data);
            EXPECT_EQ(run.result.exit_code, 0);
        }
    }
}

TEST_F(ReleaseExtract, AChosenNameThatCannotBeCreatedKeepsTheDataInOriginalTmp) {
    const Bytes data = counting(0x345);
    plan.modules = {packed_member(data, "OEM.BIN", 0x4012, 0)};
    const Bytes image = build_consistent_image(plan);

    // Missing folders in a typed path are not created. The data is unpacked before the target is
    // opened, so the failure costs the user nothing but a rename by hand.
    const ImageRun refused = run_on_image(image, {"/err", "/oem0", "extract"}, "no/such/folder/OEM.BIN\n");
    EXPECT_EQ(refused.result.out,
              "KESTO V6.06\n"
              "Enter an extract file Name :(OEM.BIN) Can't create no/such/folder/OEM.BIN file; "
              "the extracted data stays in original.tmp.\n"
              "\n"
              "!!! Combine OEM0 have some error.\n");
    EXPECT_EQ(refused.result.exit_code, 1);
    EXPECT_EQ(read_file("original.tmp"), data);
    // The next run must produce its own original.tmp; a file left from here would let the check
    // pass without it.
    std::filesystem::remove("original.tmp");

    // A typed name that names a folder.
    std::filesystem::create_directory("dir");
    // The folder must be neither replaced nor used as a place to put the file in, hence the check
    // below that it is still empty.
    const ImageRun folder = run_on_image(image, {"/oem0", "extract"}, "dir\n");
    EXPECT_EQ(folder.result.out, "KESTO V6.06\nEnter an extract file Name :(OEM.BIN) Can't create dir file; "
                                 "the extracted data stays in original.tmp.\n");
    EXPECT_EQ(read_file("original.tmp"), data);
    EXPECT_TRUE(std::filesystem::is_empty("dir"));
    std::filesystem::remove("dir");
    std::filesystem::remove("original.tmp");

    // The name of the unpacker's own output keeps the data where it is.
    const ImageRun kept = run_on_image(image, {"/oem0", "extract"}, "original.tmp\n");
    EXPECT_EQ(kept.result.out, "KESTO V6.06\nEnter an extract file Name :(OEM.BIN) [OEM0] ROM is extracted to original.tmp");
    EXPECT_EQ(read_file("original.tmp"), data);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"image.bin", "original.tmp"}));
}

TEST_F(ReleaseExtract, AnExtractToAnotherFileSystemIsCopiedThere) {
    // A folder on another file system than the current one, where the tool's files cannot be
    // renamed or linked into place.
    char other[] = "/dev/shm/kesto-extract-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable array. The
    // folder test comes first and keeps it from being called where /dev/shm does not exist.
    if (!std::filesystem::is_directory("/dev/shm") || !::mkdtemp(other)) GTEST_SKIP() << "no /dev/shm";
    struct stat here {}, there {};
    // Renames and links fail between devices, and that failure is what leads to the copy. On one
    // and the same device the copy would not be reached, so the test skips, after removing the
    // folder it has just made.
    if (::stat(".", &here) != 0 || ::stat(other, &there) != 0 || here.st_dev == there.st_dev) {
        std::filesystem::remove_all(other);
        GTEST_SKIP() << "/dev/shm lies on the current file system";
    }
    const Bytes data = counting(0x300);
    plan.modules = {packed_member(data, "OEM.BIN", 0x4012, 0)};
    const std::string target = std::string(other) + "/oem.bin";
    const ImageRun run = run_on_image(build_consistent_image(plan), {"/oem0", "extract"}, target + "\n");
    EXPECT_TRUE(run.result.out.ends_with("[OEM0] ROM is extracted to " + target)) << run.result.out;
    EXPECT_EQ(read_file(target), data);
    // The copy must also clean up behind itself: neither original.tmp nor FILE_BUF.BIN may stay in
    // the current folder.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"image.bin"});
    std::filesystem::remove_all(other);
}

// The limit of 39 applies to names from the image. Of the 46 characters, the 26 letters, the 10
// digits and "abc" remain, both in the question and in the file name.
TEST_F(ReleaseExtract, StoredNamesAreCutTo39CharactersAndTypedNamesAreTakenWhole) {
    const std::string long_name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghij";  // 46 characters
    const Bytes data = counting(0x20);
    plan.modules = {stored_member(data, long_name, 0x4012, 0)};
    const Bytes image = build_consistent_image(plan);

    const ImageRun by_default = run_on_image(image, {"/oem0", "extract"}, "\n");
    EXPECT_EQ(by_default.result.out, "KESTO V6.06\nEnter an extract file Name :(" + long_name.substr(0, 39) +
                                         ") [OEM0] ROM is extracted to " + long_name.substr(0, 39));
    EXPECT_EQ(read_file(long_name.substr(0, 39)), data);

    // Cut, a typed name would land on another file, maybe one that exists.
    std::filesystem::create_directories("some/long/directory");
    const std::string in_folder = "some/long/directory/name-of-the-extracted-module.bin";
    const Bytes standing = {'s', 't', 'a', 'n', 'd'};
    // The first 39 characters of the path are "some/long/directory/name-of-the-extract". A file is
    // put exactly there, so that a shortened answer would overwrite it and be noticed at the end.
    write_file(in_folder.substr(0, 39), standing);
    // This path has 200 + 1 + 250 = 451 characters, with each component below the usual limit of
    // 255 for a file name.
    const std::string deep = std::string(200, 'd') + "/" + std::string(250, 'n');
    std::filesystem::create_directories(std::string(200, 'd'));
    for (const std::string& answer : {std::string("zyxwvutsrqponmlkjihgfedcba9876543210ZYXWVU"), in_folder, deep}) {
        const ImageRun run = run_on_image(image, {"/oem0", "extract"}, answer + "\n");
        EXPECT_TRUE(run.result.out.ends_with("[OEM0] ROM is extracted to " + answer)) << run.result.out;
        EXPECT_EQ(read_file(answer), data) << answer.size();
    }
    EXPECT_EQ(read_file(in_folder.substr(0, 39)), standing);
}

// The sum is checked when unpacking starts, after the name was asked for. Unlike a module that is
// not found, the error stops the whole run: the /logo turn prints nothing, and the exit code is 1
// even without /err.
TEST_F(ReleaseExtract, AnUnpackerErrorEndsTheRunAndLeavesTheMemberCopy) {
    Bytes member = stored_member(counting(0x30), "OEM.BIN", 0x4012, 0);
    member[1] ^= 0x01;  // the header sum no longer matches
    plan.modules = {member};
    const ImageRun run = run_on_image(build_consistent_image(plan), {"/oem0", "extract", "/logo", "release"}, "x.bin\n");
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.out, "KESTO V6.06\nEnter an extract file Name :(OEM.BIN) Header sum error\n");
    EXPECT_EQ(read_file("FILE_BUF.BIN"), member);
}

// An extract writes the data into the file as it unpacks; it leaves what the file unpacker leaves
// when it unpacks the member's copy: the same message, and the same bytes in "original.tmp"
// where the damage lies further on in the packed data, after whole chunks were written.
TEST_F(ReleaseExtract, DamagedMembersLeaveWhatTheFileUnpackerLeaves) {
    const Bytes data = text_like(40000, 7);
    const Bytes packed = packed_member(data, "OEM.BIN", 0x4012, 0);
    // The packed data starts 2 bytes after the header size counted from the member's start.
    const size_t data_at = size_t{packed[member_offset::header_size]} + 2;
    const uint32_t packed_size = load_le32(packed.data() + member_offset::packed_size);
    // Fills the packed data from `from` on with the byte, keeping the terminator.
    const auto spoiled = [&](size_t from, uint8_t byte) {
        Bytes member = packed;
        std::fill(member.begin() + static_cast<std::ptrdiff_t>(from), member.end() - 1, byte);
        return member;
    };
    Bytes unknown_method = packed;
    // The fourth character of the method id is its digit, so "-lh5-" becomes "-lh7-". The header
    // sum is renewed afterwards; otherwise the sum would be refused before the method is looked
    // at.
    unknown_method[member_offset::method_id + 3] = '7';
    store_header_sum(unknown_method.data());
    Bytes stored_cut_short = stored_member(data, "OEM.BIN", 0x4012, 0);
    // The size is stored with its low byte first, so a 1 in its third byte adds 0x10000. The
    // packed size still says 40000, and the data runs out before the claimed size is reached.
    stored_cut_short[member_offset::unpacked_size + 2] = 0x01;  // 40000 + 65536 bytes claimed
    store_header_sum(stored_cut_short.data());
    const struct {
        const char* what;
        Bytes member;
    } cases[] = {
        {"sound", packed},
        {"bad table", spoiled(data_at, 0xFF)},
        {"bad table further on", spoiled(data_at + packed_size / 2, 0x5A)},
        {"unknown method", unknown_method},
        {"stored data shorter than its size", stored_cut_short},
    };
    // The reference run gets a folder of its own, as both sides write a file named original.tmp.
    std::filesystem::create_directory("expected");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing a file that is not there is no error, so the same list serves after sound and
        // damaged cases alike.
        for (const char* name : {"original.tmp", "x.bin", "FILE_BUF.BIN", "expected/original.tmp"}) {
            std::filesystem::remove(name);
        }
        write_file("expected/FILE_BUF.STV", c.member);
        std::string fatal;
        std::string err;
        // Normal output of the reference is dropped; its error output is collected, to be compared
        // with that of the tool.
        Codec codec(CodecOutput{[](std::string_view) {}, [&err](std::string_view text) { err += text; }});
        try {
            unpack_module(codec, "expected/FILE_BUF.STV", "expected/original.tmp");
        } catch (const CodecError& error) {
            fatal = error.what();
        }

        plan.modules = {c.member};
        const ImageRun run = run_on_image(build_consistent_image(plan), {"/oem0", "extract"}, "x.bin\n");
        EXPECT_EQ(run.result.err, err);
        // With no error thrown the data must have arrived under the typed name. Otherwise the
        // partly written original.tmp has to match byte for byte, which shows that both sides stop
        // at the same place.
        if (fatal.empty()) {
            EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
            // The comparison stands inside EXPECT_TRUE so that a failure does not print both files
            // in full.
            EXPECT_TRUE(read_file("x.bin") == read_file("expected/original.tmp"));
        } else {
            EXPECT_EQ(run.result.exit_code, 1);
            EXPECT_TRUE(run.result.out.ends_with(fatal + "\n")) << run.result.out;
            EXPECT_TRUE(read_file("original.tmp") == read_file("expected/original.tmp"));
        }
    }
}

// A typed name on another file system gets a fresh file beside it that is renamed into place: a
// link standing under the name is replaced, and its target keeps its bytes.
TEST_F(ReleaseExtract, ATargetOnAnotherFileSystemReplacesALinkInsteadOfWritingThroughIt) {
    std::string pattern = "/dev/shm/kesto-extract-XXXXXX";
    if (!::mkdtemp(pattern.data())) GTEST_SKIP() << "no /dev/shm to extract to";
    const std::filesystem::path other = pattern;
    struct stat here {};
    struct stat there {};
    ::stat(".", &here);
    ::stat(other.c_str(), &there);
    if (here.st_dev == there.st_dev) {
        std::filesystem::remove_all(other);
        GTEST_SKIP() << "/dev/shm is on the file system of the test folder";
    }
    const Bytes data = counting(0x1234, 9);
    plan.modules = {packed_member(data, "OEM.BIN", 0x4012, 0)};
    const Bytes image = build_consistent_image(plan);
    const Bytes victim(100, 0x5A);
    // The bytes of the victim differ from the extracted data, so a write through the link could
    // not go unnoticed.
    write_file(other / "victim", victim);
    std::filesystem::create_symlink(other / "victim", other / "out.bin");

    const std::string target = (other / "out.bin").string();
    const ImageRun run = run_on_image(image, {"/oem0", "extract"}, target + "\n");
    EXPECT_EQ(run.result.out, "KESTO V6.06\nEnter an extract file Name :(OEM.BIN) [OEM0] ROM is extracted to " + target);
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(read_file(target), data);
    EXPECT_EQ(read_file(other / "victim"), victim);
    // Nothing else is left there, and nothing but the image here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other), std::filesystem::directory_iterator()), 2);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"image.bin"}));
    std::filesystem::remove_all(other);
}

// Gives each system call that kesto makes in the run, with how often it makes it.
std::vector<std::pair<std::string, int>> system_calls_of(const std::vector<std::string>& args, const std::string& input) {
    // The -c option makes strace count calls instead of logging them, -U limits the table to name
    // and count, and -f includes child processes.
    std::vector<std::string> argv{"strace", "-f", "-c", "-U", "name,calls", "-o", "calls.txt", kesto_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    run_program(argv, input);
    std::vector<std::pair<std::string, int>> calls;
    const Bytes table = read_file("calls.txt").value_or(Bytes{});
    std::istringstream lines(std::string(table.begin(), table.end()));
    // The table has two columns, so reading two words at a time keeps name and count together. The
    // heading and the dashed rules drop out because their second word does not start with a digit;
    // the sum row is left out by its name.
    for (std::string name, count; lines >> name >> count;) {
        if (std::isdigit(static_cast<unsigned char>(count[0])) && name != "total") calls.emplace_back(name, std::stoi(count));
    }
    // The table must not stay in the folder, where the callers would take it for a file of the
    // extract.
    std::filesystem::remove("calls.txt");
    return calls;
}

// An extract killed at any of its system calls leaves the image as it was, and the chosen file
// either whole or not at all; so is original.tmp, the only other file it may leave.
TEST_F(ReleaseExtract, AKillAtAnySystemCallOfAnExtractLeavesNoPartFile) {
    // A kill ends the process with no code of its own run after it, so the sanitizers add nothing
    // here; their runtime's own system calls would only multiply the kill points.
    if (kSanitizedTool) GTEST_SKIP() << "the kill points are those of the release build";
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    const Bytes data = counting(20000, 4);
    plan.modules = {packed_member(data, "OEM.BIN", 0x4012, 0)};
    write_image();
    const std::vector<std::string> args = {kImageName, "/oem0", "extract"};
    // This run is not disturbed. It yields the list of kill points and shows that the extract
    // works under strace before any kill is tried.
    const auto calls = system_calls_of(args, "out.bin\n");
    // If strace could not trace here, the list would be empty, the loops below would not run once,
    // and the test would pass without checking anything.
    ASSERT_GT(calls.size(), 10u);
    EXPECT_EQ(read_file("out.bin"), data);
    int kills = 0;
    for (const auto& [name, count] : calls) {
        // A call made three times gives three runs, killed at its first, second and third use.
        for (int when = 1; when <= count; ++when) {
            SCOPED_TRACE(name + " #" + std::to_string(when));
            // The image is written once before the loops and kept, so damage by any run would show
            // in the check after it. Everything else goes, since a file from the run before could
            // pass for the result of this one.
            for (const std::string& file : dir.files()) {
                if (file != kImageName) std::filesystem::remove(file);
            }
            std::vector<std::string> argv{"strace", "-f", "-o", "/dev/null", "-e",
                                          "inject=" + name + ":signal=KILL:when=" + std::to_string(when), kesto_binary()};
            argv.insert(argv.end(), args.begin(), args.end());
            // The number of calls can vary a little between runs, so a late kill point may not be
            // reached and the extract then ends normally. Kills are therefore counted, not
            // demanded for each round.
            if (run_program(argv, "out.bin\n").exit_code != 0) ++kills;
            expect_image_unchanged();
            // Having no file at all is a valid outcome. A file that exists must hold the complete
            // data, and a leftover under another name, such as FILE_BUF.BIN, is a failure.
            for (const std::string& file : dir.files()) {
                if (file == kImageName) continue;
                EXPECT_TRUE(file == "out.bin" || file == "original.tmp") << file;
                EXPECT_EQ(read_file(file), data) << file;
            }
        }
    }
    // This guards against an injection that has no effect: without real kills the checks above
    // would only have looked at finished extracts.
    EXPECT_GT(kills, 10);
}

}  // namespace
}  // namespace kesto::test
