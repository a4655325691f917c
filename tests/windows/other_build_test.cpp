// The build under test (a Windows build run through Wine) side by side with the native build:
// each case runs both on the same folder, one after the other, and expects the same output, exit
// code and folder afterwards. Then the things only such a build meets: the lock held across a
// prompt, names in any language, paths past 260 characters, and paths written the Windows way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/e2e_test.h"
#include "tests/support/sample_data.h"

namespace kesto::test {
namespace {

namespace fs = std::filesystem;

// A folder's contents: each entry's path below it, with the file's bytes (nothing for a folder).
using Tree = std::map<std::string, std::optional<Bytes>>;

Tree tree_of(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        tree[name] = entry.is_directory() ? std::nullopt : read_file(entry.path());
    }
    return tree;
}

void restore_tree(const fs::path& root, const Tree& tree) {
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    for (const auto& [name, bytes] : tree) {
        if (bytes) {
            write_file(root / name, *bytes);
        } else {
            fs::create_directories(root / name);
        }
    }
}

// Gives the names of two trees that are missing from one or differ.
std::vector<std::string> differing_entries(const Tree& a, const Tree& b) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        if (other == b.end() || other->second != bytes) names.push_back(name);
    }
    for (const auto& [name, bytes] : b) {
        if (!a.contains(name)) names.push_back(name);
    }
    return names;
}

bool other_build() { return !build_under_test().runner.empty() || build_under_test().binary != native_build().binary; }

class OtherBuild : public E2eTest {
protected:
    // Runs the native build, puts the folder back as it was, runs the build under test, and expects
    // both runs to give the same outputs and exit code and to leave the same folder. Gives the
    // run of the build under test.
    RunResult same_as_native(const std::vector<std::string>& args, const std::string& input = {}) const {
        RunOptions options;
        options.input = input;
        const Tree start = tree_of(dir.path());
        const RunResult native = run_build(native_build(), args, options);
        const Tree native_left = tree_of(dir.path());
        if (!other_build()) return native;
        restore_tree(dir.path(), start);
        const RunResult tested = run_build(build_under_test(), args, options);
        const std::string what = args.empty() ? std::string("no arguments") : args.back();
        EXPECT_EQ(tested.out, native.out) << what;
        EXPECT_EQ(tested.err, native.err) << what;
        EXPECT_EQ(tested.exit_code, native.exit_code) << what;
        EXPECT_EQ(differing_entries(tree_of(dir.path()), native_left), std::vector<std::string>{}) << what;
        return tested;
    }
};

// Gives the installed Debian ROM of that path, or nothing.
std::optional<Bytes> debian_rom(const fs::path& path) { return fs::exists(path) ? read_file(path) : std::nullopt; }

TEST_F(OtherBuild, DebianRomsGoInAndComeBackOutWhole) {
    const auto vga = debian_rom("/usr/share/seabios/vgabios-stdvga.bin");
    const auto e1000 = debian_rom("/usr/lib/ipxe/qemu/pxe-e1000.rom");
    const auto virtio = debian_rom("/usr/lib/ipxe/qemu/pxe-virtio.rom");
    if (!vga || !e1000 || !virtio) GTEST_SKIP() << "the seabios and ipxe-qemu ROMs are not installed";
    write_image();
    write_file("vga.bin", *vga);
    write_file("e1000.rom", *e1000);
    write_file("virtio.rom", *virtio);

    EXPECT_EQ(same_as_native({kImageName, "/vga", "vga.bin", "/pci", "e1000.rom", "/pci", "virtio.rom"}).exit_code, 0);
    EXPECT_EQ(same_as_native({kImageName, "/d"}).exit_code, 0);
    EXPECT_EQ(same_as_native({kImageName, "/check"}).exit_code, 0);
    EXPECT_EQ(same_as_native({kImageName, "/json"}).exit_code, 0);
    EXPECT_EQ(same_as_native({kImageName, "/extractall", "out"}).exit_code, 0);
    EXPECT_EQ(same_as_native({kImageName, "/get", "vga", "vga.out", "/get", "pci-b", "virtio.out"}).exit_code, 0);
    EXPECT_EQ(same_as_native({kImageName, "/pci", "extract"}, "ae1000.out\n").exit_code, 0);
    EXPECT_EQ(read_file("vga.out"), vga);
    EXPECT_EQ(read_file("e1000.out"), e1000);
    EXPECT_EQ(read_file("virtio.out"), virtio);

    EXPECT_EQ(same_as_native({kImageName, "/vga", "release", "/pci", "release", "/drop", "pci-b"}, "a\n").exit_code, 0);
    EXPECT_EQ(chain().size(), 0u);
    expect_check_bytes();
}

TEST_F(OtherBuild, ARefusedTurnLeavesTheImageWhole) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"a file that is no ROM", {kImageName, "/vga", "text.txt"}},
        {"a module past the area end", {kImageName, "/oem0", "big.bin"}},
        {"a strict run whose second turn fails", {kImageName, "/strict", "/pci", "nic.rom", "/vga", "text.txt"}},
        {"a release of what is not there", {kImageName, "/err", "/isa", "release"}},
    };
    write_image();
    write_text("text.txt", "no option ROM\n");
    write_file("big.bin", random_bytes(kAreaEnd - kChainStart));
    write_file("nic.rom", pci_option_rom(8, 0x8086, 0x100E));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(kImageName, before);
        same_as_native(c.args);
        expect_image_unchanged();
    }
}

TEST_F(OtherBuild, NamesInAnyLanguage) {
    const std::string image_name = "ボード-Ä.bin";
    write_image();
    fs::rename(kImageName, image_name);
    write_file("Ä-ロゴ.bmp", sixteen_colour_bitmap(64, 32));
    write_file("网卡.rom", pci_option_rom(8, 0x8086, 0x100E));

    EXPECT_EQ(same_as_native({image_name, "/logo", "Ä-ロゴ.bmp", "/pci", "网卡.rom"}).exit_code, 0);
    EXPECT_EQ(same_as_native({image_name, "/d"}).exit_code, 0);
    EXPECT_EQ(same_as_native({image_name, "/pci", "extract"}, "Ö-抽出.rom\n").exit_code, 0);
    EXPECT_EQ(read_file("Ö-抽出.rom"), read_file("网卡.rom"));
    EXPECT_EQ(same_as_native({image_name, "/extractall", "出力"}).exit_code, 0);
    RunOptions last;
    last.env["_last"] = "ボード-Ä";
    EXPECT_EQ(run_build(build_under_test(), {"/check"}, last).exit_code, 0) << "the image named by _last";
}

TEST_F(OtherBuild, PathsLongerThan260Characters) {
    const fs::path folder = fs::path(std::string(90, 'a')) / std::string(90, 'b') / std::string(90, 'c');
    fs::create_directories(folder);
    write_image();
    fs::rename(kImageName, folder / kImageName);
    write_file(folder / "vga.rom", pci_option_rom(6, 0x1234, 0x1111));
    for (const fs::path& base : {fs::path(), dir.path()}) {
        const std::string image = (base / folder / kImageName).string();
        SCOPED_TRACE(image.size());
        ASSERT_GT(image.size(), 260u);
        EXPECT_EQ(same_as_native({image, "/vga", (base / folder / "vga.rom").string()}).exit_code, 0);
        EXPECT_EQ(same_as_native({image, "/extractall", (base / folder / "out").string()}).exit_code, 0);
        EXPECT_EQ(same_as_native({image, "/vga", "release"}).exit_code, 0);
        fs::remove_all(folder / "out");
    }
}

// Windows paths (a drive letter, back slashes) name the same files as the native run's POSIX
// paths: the same module goes in, and the stand-alone options write where the path leads.
TEST_F(OtherBuild, WindowsPathsNameTheSameFiles) {
    if (build_under_test().runner != "wine") GTEST_SKIP() << "only a build run through Wine takes Windows paths here";
    const Bytes rom = pci_option_rom(6, 0x1234, 0x1111);
    fs::create_directory("roms");
    write_file("roms/vga.rom", rom);
    write_image();
    const RunResult native = run_build(native_build(), {kImageName, "/vga", "roms/vga.rom"});
    ASSERT_EQ(native.exit_code, 0) << native.out;
    const std::vector<ChainEntry> by_native = chain();
    write_file(kImageName, before);

    std::string image_path = "Z:" + (dir.path() / kImageName).string();
    std::replace(image_path.begin(), image_path.end(), '/', '\\');
    RunResult run = run_kesto({image_path, "/vga", "roms\\vga.rom"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    std::replace(run.out.begin(), run.out.end(), '\\', '/');
    EXPECT_EQ(run.out, native.out);
    const std::vector<ChainEntry> modules = chain();
    ASSERT_EQ(modules.size(), by_native.size());
    EXPECT_EQ(modules.back().segment, by_native.back().segment);
    EXPECT_EQ(unpacked(modules.back().module), rom);
    expect_check_bytes();

    EXPECT_EQ(run_kesto({image_path, "/get", "vga", "roms\\got.rom"}).exit_code, 0);
    EXPECT_EQ(read_file("roms/got.rom"), rom);
    EXPECT_EQ(run_kesto({image_path, "/extractall", "roms\\out"}).exit_code, 0);
    EXPECT_TRUE(file_exists("roms/out/manifest.json"));
}

// A second run on an image waits for the first, which holds the image while it asks a question.
TEST_F(OtherBuild, ASecondRunWaitsForTheFirstAtItsPrompt) {
    plan.modules = {stored_member(pci_option_rom(4, 0x1234, 0x1111), "ONE.ROM", 0x4080, 0),
                    stored_member(pci_option_rom(4, 0x1234, 0x2222), "TWO.ROM", 0x4081, 0)};
    write_image();
    write_file("oem.bin", counting(3000));
    constexpr int kPatience = 60'000;

    StartedRun first(build_under_test(), {kImageName, "/vga", "release"});
    ASSERT_TRUE(first.wait_for_out("Enter a choice:", kPatience)) << first.finish().out;
    StartedRun second(build_under_test(), {kImageName, "/oem0", "oem.bin"});
    ASSERT_TRUE(second.wait_for_err("Waiting for another run on image.bin to end...\n", kPatience))
        << second.finish().err;
    EXPECT_TRUE(second.running()) << "the second run went on while the first held the image";
    EXPECT_EQ(image(), before);

    first.write_input("1\n");
    const RunResult released = first.finish();
    EXPECT_EQ(released.exit_code, 0) << released.out << released.err;
    const RunResult added = second.finish();
    EXPECT_EQ(added.exit_code, 0) << added.out << added.err;
    std::vector<uint16_t> segments = chain_segments(chain());
    std::sort(segments.begin(), segments.end());
    EXPECT_EQ(segments, (std::vector<uint16_t>{0x4012, 0x4081})) << "both runs' changes are in the image";
    expect_check_bytes();
}

}  // namespace
}  // namespace kesto::test
