// The private work folder is reached through the descriptor it was opened as: a name that someone
// gives to a link or to another folder while the run lives makes the run touch nothing outside its
// folder. Folders that killed runs left behind go with the next run's folder once they are old.
#include "platform/work_folder.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "platform/descriptor.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Gives the name of the one work folder in the current folder, or "".
std::string work_folder_name() {
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".kesto-", 0) == 0 && !fs::is_symlink(entry.symlink_status())) return name;
    }
    return "";
}

// Gives every file of the folder with its bytes.
std::map<std::string, Bytes> contents(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = test::read_file(entry.path()).value_or(Bytes{});
    }
    return files;
}

// Writes the text as the whole work file.
void write_work_file(WorkFolder& work, const std::string& name, const std::string& text) {
    FileHandle file = work.create(name);
    ASSERT_TRUE(file);
    std::fputs(text.c_str(), file.get());
}

// Reads the whole work file as text.
std::string read_work_file(const WorkFolder& work, const std::string& name) {
    const FileHandle file = work.open(name);
    if (!file) return "(none)";
    std::string text;
    for (int c; (c = std::fgetc(file.get())) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST(WorkFolder, ASwappedNameReachesNothingOutsideTheFolder) {
    struct Case {
        const char* what;
        bool link;  // the name becomes a link to the victim; else the victim folder is renamed to it
    };
    for (const Case c : {Case{"a link to another folder", true}, Case{"another folder", false}}) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        fs::create_directory("victim");
        for (const char* name : {"CPUCODE.BIN", "bios.rom", "TovakBmp.bmp", "keep.txt"}) {
            test::write_text(fs::path("victim") / name, std::string("victim's ") + name);
        }
        const std::map<std::string, Bytes> victim = contents("victim");

        WorkFolder work;
        write_work_file(work, "bios.rom", "ours");
        write_work_file(work, "TovakBmp.bmp", "scratch");
        const std::string name = work_folder_name();
        ASSERT_FALSE(name.empty());
        fs::rename(name, "moved");
        if (c.link) {
            fs::create_directory_symlink("victim", name);
        } else {
            fs::rename("victim", name);
        }
        const fs::path victim_now = c.link ? fs::path("victim") : fs::path(name);

        EXPECT_EQ(read_work_file(work, "bios.rom"), "ours");
        EXPECT_EQ(read_work_file(work, "CPUCODE.BIN"), "(none)");
        EXPECT_FALSE(work.has("keep.txt"));
        write_work_file(work, "FILE_TEM.STV", "written later");
        work.drop("TovakBmp.bmp");
        EXPECT_FALSE(work.move_out("keep.txt", "stolen.txt"));
        work.leave_behind({"bios.rom", "CPUCODE.BIN", "keep.txt"}, {});

        EXPECT_EQ(contents(victim_now), victim) << "the victim's folder stays whole";
        EXPECT_EQ(test::read_file("bios.rom"), (Bytes{'o', 'u', 'r', 's'}));
        for (const char* name_left : {"CPUCODE.BIN", "keep.txt", "stolen.txt"}) EXPECT_FALSE(fs::exists(name_left));
        EXPECT_TRUE(fs::is_empty("moved")) << "the run's own folder is emptied where it went";
        EXPECT_TRUE(c.link ? fs::is_symlink(fs::symlink_status(name)) : fs::is_directory(name));
    }
}

TEST(WorkFolder, LeftoversOfKilledRunsGoWhenTheyAreOld) {
    test::ScratchDir dir;
    fs::create_directory("victim");
    test::write_text("victim/file", "victim's");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
    const auto young = fs::file_time_type::clock::now() - std::chrono::hours(23);
    struct Case {
        const char* name;
        bool link;      // a link to the victim folder instead of a folder
        bool aged;      // unchanged for more than a day
        bool locked;    // held by a run that lives
        bool stranger;  // owned by another user
        bool removed;
    };
    const bool root = ::geteuid() == 0;
    const Case cases[] = {
        {".kesto-Old001", false, true, false, false, true},
        {".kesto-Young1", false, false, false, false, false},
        {".kesto-Link01", true, true, false, false, false},
        {".kesto-Live01", false, true, true, false, false},
        {".kesto-Other1", false, true, false, true, false},
        {".kesto-short", false, true, false, false, false},
        {"kesto-Old002", false, true, false, false, false},
    };
    std::vector<Descriptor> locks;
    for (const Case& c : cases) {
        if (c.link) {
            fs::create_directory_symlink("victim", c.name);
            continue;
        }
        if (c.stranger && !root) continue;
        fs::create_directory(c.name);
        test::write_text(fs::path(c.name) / "bios.rom", "left");
        fs::last_write_time(c.name, c.aged ? old : young);
        if (c.stranger) {
            ASSERT_EQ(::chown(c.name, 65534, 65534), 0);
        }
        if (c.locked) {
            locks.emplace_back(::open(c.name, O_RDONLY | O_DIRECTORY));
            ASSERT_EQ(::flock(locks.back().fd, LOCK_EX), 0);
        }
    }
    fs::last_write_time("victim", old);

    WorkFolder work;
    write_work_file(work, "bios.rom", "ours");
    for (const Case& c : cases) {
        if (c.stranger && !root) continue;
        EXPECT_EQ(!fs::exists(fs::symlink_status(c.name)), c.removed) << c.name;
    }
    EXPECT_EQ(test::read_file("victim/file"), (Bytes{'v', 'i', 'c', 't', 'i', 'm', '\'', 's'}));
    EXPECT_EQ(read_work_file(work, "bios.rom"), "ours") << "the run's own folder is young";
}

}  // namespace
}  // namespace kesto
