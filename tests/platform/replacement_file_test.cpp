// A file replaced in one step through its lock: either way of making the fresh copy gives the
// same result and leaves nothing behind, and a name re-pointed since the lock is left alone.
#include "platform/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

namespace kesto::test {
namespace {

namespace fs = std::filesystem;

// Locks the file, copies it, writes text at the start of the copy through the caller's openings
// and commits; gives the outcome.
CommitOutcome replace_start(const std::string& path, const std::string& text, FreshFileWay way,
                            const std::function<void()>& before_commit = {}) {
    // The lock is taken through the caller's path, which may be a link, and it stays held until
    // the commit has returned.
    std::optional<FileLock> lock = lock_file(path, LockMode::exclusive, {});
    EXPECT_TRUE(lock);
    if (!lock) return CommitOutcome::failed;
    ReplacementStart start = begin_replacement(*lock, way);
    EXPECT_TRUE(start.replacement) << static_cast<int>(start.refusal);
    if (!start.replacement) return CommitOutcome::failed;
    FileHandle stream = take_opening(*start.replacement, 1);
    FileHandle handle = take_opening(*start.replacement, 0);
    EXPECT_TRUE(stream && handle);
    // The two openings keep positions of their own.
    EXPECT_EQ(std::fseek(handle.get(), 3, SEEK_SET), 0);
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), stream.get()), text.size());
    // release() hands the stream to fclose, so it is closed once, and the result shows a failure
    // to flush the buffered text that the handle's own destructor would not report.
    EXPECT_EQ(std::fclose(stream.release()), 0);
    EXPECT_EQ(std::ftell(handle.get()), 3);
    handle.reset();
    // The hook runs with both openings closed and the lock still held, so whatever it changes lies
    // between the lock and the commit.
    if (before_commit) before_commit();
    return commit_replacement(*start.replacement, *lock);
}

TEST(ReplacementFile, EitherWayOfMakingTheCopyReplacesTheFileWithItsModeAndLeavesNothingElse) {
    for (const FreshFileWay way : {FreshFileWay::unnamed_where_possible, FreshFileWay::named}) {
        SCOPED_TRACE(way == FreshFileWay::named ? "named" : "unnamed");
        ScratchDir dir;
        fs::create_directory("boards");
        write_text("boards/board.bin", "0123456789");
        // The mode has set-user-ID and set-group-ID besides rwxr-x---. It is set after the text
        // because Linux clears those two bits when an unprivileged process writes to a file.
        fs::permissions("boards/board.bin", static_cast<fs::perms>(06750));
        fs::create_symlink("boards/board.bin", "link.bin");
        // Two bytes go over the start of the ten copied ones, so "0123456789" becomes
        // "ab23456789".
        EXPECT_EQ(replace_start("link.bin", "ab", way), CommitOutcome::replaced);
        const Bytes after = *read_file("boards/board.bin");
        EXPECT_EQ(std::string(after.begin(), after.end()), "ab23456789");
        EXPECT_EQ(fs::status("boards/board.bin").permissions(), static_cast<fs::perms>(06750));
        EXPECT_TRUE(fs::is_symlink("link.bin"));
        // The folder holds one entry, the board file itself; a forgotten scratch copy would make
        // it two.
        EXPECT_EQ(std::distance(fs::directory_iterator("boards"), fs::directory_iterator()), 1);
    }
}

TEST(ReplacementFile, ANameRepointedOrReplacedSinceTheLockIsLeftWithBothFiles) {
    struct Case {
        const char* what;
        void (*change)();
    };
    // In the first case the locked file keeps its name and only the link moves. In the second the
    // rename takes the name board.bin from the locked file, and other.txt is written anew, so both
    // names then hold "other".
    const Case cases[] = {
        {"the link re-pointed", [] { fs::remove("link.bin"), fs::create_symlink("other.txt", "link.bin"); }},
        {"the file renamed over", [] { fs::rename("other.txt", "board.bin"), write_text("other.txt", "other"); }},
    };
    for (const FreshFileWay way : {FreshFileWay::unnamed_where_possible, FreshFileWay::named}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ScratchDir dir;
            write_text("board.bin", "0123456789");
            write_text("other.txt", "other");
            fs::create_symlink("board.bin", "link.bin");
            EXPECT_EQ(replace_start("link.bin", "ab", way, c.change), CommitOutcome::renamed_away);
            for (const char* name : {"board.bin", "other.txt"}) {
                const Bytes left = *read_file(name);
                const std::string text(left.begin(), left.end());
                // Either original text may stand under either name, since the second change moves
                // them; "ab23456789" would show that the commit went through.
                EXPECT_TRUE(text == "0123456789" || text == "other") << name << ": " << text;
            }
            // The three are board.bin, other.txt and link.bin.
            EXPECT_EQ(dir.files().size(), 3u) << "a scratch copy was left";
        }
    }
}

TEST(ReplacementFile, AFileSizeLimitIsNamedAsSuch) {
    ScratchDir dir;
    // The file is 256 KB against the child's limit of 64 KB, so a full copy cannot be written.
    write_file("board.bin", Bytes(256 * 1024, 0x5A));
    // In a child, so that the limit stays there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs no destructor for its copy of the ScratchDir,
    // which belongs to the parent.
    if (child == 0) {
        // By default SIGXFSZ ends the process; once ignored, a write past the limit fails with
        // EFBIG, which the code under test can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit {64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::optional<FileLock> lock = lock_file("board.bin", LockMode::exclusive, {});
        const ReplacementStart start = begin_replacement(*lock);
        ::_exit(!start.replacement && start.refusal == ReplacementRefusal::size_limit ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED comes first because the exit status means something only when the child was not
    // killed by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The refused copy must leave no scratch file beside the original.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"board.bin"});
}

}  // namespace
}  // namespace kesto::test
