// Test helpers: scratch folders, whole-file reads and writes, running the built binary.
#pragma once

#include <cstdint>
#include <filesystem>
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

// Gives the path of the built kesto.
std::string kesto_binary();

// Runs the built kesto with the arguments after argument 0.
RunResult run_kesto(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs any program found on PATH; exit code 127 when it cannot be started.
RunResult run_program(const std::vector<std::string>& argv, const std::string& input = {});

// Whether a program is on PATH.
bool have_program(const std::string& name);

// Gives the option ROM files of the Debian seabios and ipxe-qemu packages that exist here.
std::vector<std::filesystem::path> system_option_roms();

}  // namespace kesto::test
