// Test helpers: scratch folders, whole-file reads and writes, running the built binary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kesto::test {

using Bytes = std::vector<uint8_t>;

// A fresh temporary folder that becomes the current directory for its lifetime.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Gives the names of the files in the folder, sorted.
    std::vector<std::string> files() const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// Gives the whole file, or nothing when it cannot be read.
std::optional<Bytes> read_file(const std::filesystem::path& path);
// Writes the bytes as the whole file.
void write_file(const std::filesystem::path& path, const Bytes& bytes);
void write_text(const std::filesystem::path& path, const std::string& text);
bool file_exists(const std::filesystem::path& path);

// What one run of a program gave.
struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string argv0 = "kesto";                  // argument 0 as the program sees it
    std::map<std::string, std::string> env;       // the whole environment (PATH is not added)
    std::vector<std::string> raw_env;             // extra entries taken as they are, in order
    std::string input;                            // standard input
    std::optional<std::filesystem::path> cwd;     // defaults to the current directory
};

// One build of the tool and how it is started: a build for another system starts through a
// runner (a Windows build through Wine), which takes the program as its first argument.
struct ToolBuild {
    std::string binary;
    std::string runner;  // empty: the binary runs by itself
};

// The build of this tree for this system.
ToolBuild native_build();

// The build the end-to-end tests run: the native build, or the one that KESTO_E2E_BINARY names,
// started through KESTO_E2E_RUNNER when that is set.
ToolBuild build_under_test();

// Gives the path of the build under test.
std::string kesto_binary();

// Runs that build with the arguments after argument 0. Through a runner, the runner names the
// program (argv0 is not the program's to see) and its own settings (variables beginning with
// "WINE", HOME, and a UTF-8 locale) join the environment.
RunResult run_build(const ToolBuild& build, const std::vector<std::string>& args, const RunOptions& options = {});

// The process of a started program and its ends of the pipes of its standard streams.
struct Child {
    int pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
};

// A run of a build that goes on while the test acts: it takes its input as the test writes it, and
// its outputs are read as they come. A run still going at the end is killed.
class StartedRun {
public:
    StartedRun(const ToolBuild& build, const std::vector<std::string>& args, const RunOptions& options = {});
    ~StartedRun();
    StartedRun(const StartedRun&) = delete;
    StartedRun& operator=(const StartedRun&) = delete;

    void write_input(const std::string& text);
    // Read the outputs until the one named holds the text or the time is up; give whether it does.
    bool wait_for_out(const std::string& text, int timeout_ms);
    bool wait_for_err(const std::string& text, int timeout_ms);
    // Whether the process has not ended yet.
    bool running();
    // Closes the input, reads both outputs to their end and waits for the process.
    RunResult finish();

private:
    bool read_until(const std::function<bool()>& done, int timeout_ms);
    Child child_;
    RunResult result_;
};

// Runs the build under test with the arguments after argument 0.
RunResult run_kesto(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs any program found on PATH; exit code 127 when it cannot be started.
RunResult run_program(const std::vector<std::string>& argv, const std::string& input = {});

// Whether a program is on PATH.
bool have_program(const std::string& name);

// Gives the path of a program: a name with a slash as it is, any other looked up on PATH (empty
// when it is not there).
std::string find_program(const std::string& name);

// Gives the option ROM files of the Debian seabios and ipxe-qemu packages that exist here.
std::vector<std::filesystem::path> system_option_roms();

}  // namespace kesto::test
