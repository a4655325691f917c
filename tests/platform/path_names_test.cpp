// A path taken apart into its folder and its last component, and a sibling put beside it: the
// root stays a folder of its own, and a bare name lies in the current folder.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/unnamed_file.h"

namespace kesto::test {
namespace {

struct PathCase {
    std::string path, folder, name, sibling;  // sibling: the path of "x" beside it
};

TEST(PathNames, SplitAtTheLastSeparatorKeepingTheRoot) {
    const PathCase cases[] = {
        {"bios.rom", ".", "bios.rom", "x"},
        {"a/bios.rom", "a", "bios.rom", "a/x"},
        {"/bios.rom", "/", "bios.rom", "/x"},
        {"/a/b/bios.rom", "/a/b", "bios.rom", "/a/b/x"},
        {"//bios.rom", "/", "bios.rom", "//x"},
        {"a/", "a", "", "a/x"},
        {"/", "/", "", "/x"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
        EXPECT_EQ(name_of(c.path), c.name) << c.path;
        EXPECT_EQ(sibling_of(c.path, "x"), c.sibling) << c.path;
    }
}

TEST(PathNames, ScratchNamesLieBesideTheirTargetAndDiffer) {
    EXPECT_EQ(fresh_name_beside("a/bios.rom"), "a/.bios.rom.kesto-XXXXXX");
    EXPECT_EQ(fresh_name_beside("bios.rom"), ".bios.rom.kesto-XXXXXX");
    EXPECT_EQ(fresh_name_beside(std::string(220, 'n')), ".kesto-XXXXXX");
    const std::string one = random_name_beside("bios.rom"), two = random_name_beside("bios.rom");
    EXPECT_EQ(one.rfind(".bios.rom.kesto-", 0), 0u) << one;
    EXPECT_EQ(one.size(), std::string(".bios.rom.kesto-").size() + 6);
    EXPECT_NE(one, two);
}

}  // namespace
}  // namespace kesto::test
