/*
 * Gives tests a scratch folder, whole-file reading and writing, and child processes with captured
 * output. A run starts from a build description, which becomes a program path, arguments and a
 * freshly made environment; the child is then forked with its three standard streams on pipes. One
 * path feeds and drains the child until it ends, the other keeps it alive between calls so that a
 * test can talk to it. Both turn the wait status into an exit code in the same way.
 */
#include "tests/support/test_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace kesto::test {

namespace fs = std::filesystem;

// Makes the new folder the current directory of the whole process, so relative paths in a test
// land there. Scratch folders that overlap in time must end in reverse order, or the wrong
// directory is restored.
ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "kesto-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
    // writable buffer.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(path_);
}

// Goes back to the previous directory before deleting the folder. The error_code overloads keep
// file system errors from throwing out of a destructor.
ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
}

// Lists the top level only, subfolders included by name. Directory order is unspecified, so the
// names are sorted to be comparable.
std::vector<std::string> ScratchDir::files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives nullopt when the file cannot be opened, but empty Bytes for an empty file.
std::optional<Bytes> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // In one read of the size the file has, not byte by byte: the fuzz targets read a whole image
    // after every run. Bytes past that size, of a file that grows or tells no size, follow.
    std::error_code ec;
    const uintmax_t size = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
    // A failed file_size returns a huge value, so an error must count as size 0 here; the block
    // loop below then reads the content.
    Bytes bytes(ec ? 0 : static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    // A short read fails the stream but still reports its count. With 5000 bytes left, the loop
    // appends 4096, then 904, and stops at a count of 0.
    char block[4096];
    while (in.read(block, sizeof block) || in.gcount() > 0) bytes.insert(bytes.end(), block, block + in.gcount());
    return bytes;
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also ends up here, because writing to a stream that did not open leaves it
    // failed.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_text(const fs::path& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

namespace {

// Starts the program at path with argv and envp (the caller's environment and PATH lookup when
// there is none), its standard streams on pipes.
Child start_child(const std::string& path, const std::vector<std::string>& argv, const std::vector<std::string>* envp,
                  const std::optional<fs::path>& cwd) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The streams now live on 0, 1 and 2. If the child kept the write end of its own input
        // pipe, it would never see end of input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        // This happens before the exec, so a relative program path is resolved from cwd. The codes
        // 126 and 127 follow the shell's convention, and _exit skips the exit handlers and stream
        // buffers copied from the parent.
        if (cwd && chdir(cwd->c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (envp) {
            std::vector<char*> env;
            for (const auto& e : *envp) env.push_back(const_cast<char*>(e.c_str()));
            env.push_back(nullptr);
            execve(path.c_str(), args.data(), env.data());
        } else {
            execvp(path.c_str(), args.data());
        }
        _exit(127);
    }
    // The parent must drop the child's ends: while it held a write end of an output pipe, reading
    // that pipe would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    return {pid, in_pipe[1], out_pipe[0], err_pipe[0]};
}

// A child ended by a signal gives 128 plus the signal number, as in a shell: SIGKILL, 9, gives
// 137.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Runs the program at path with argv and envp, feeding input, collecting both outputs.
RunResult spawn(const std::string& path, const std::vector<std::string>& argv,
                const std::vector<std::string>* envp, const std::string& input,
                const std::optional<fs::path>& cwd) {
    const Child child = start_child(path, argv, envp, cwd);
    const pid_t pid = child.pid;
    RunResult result;
    size_t written = 0;
    int in_fd = child.in;
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // Input goes out in pieces as the pipe takes it. A blocking write of a large input could
        // stall for good against a child that is itself waiting for its output to be read.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    int out_fd = child.out, err_fd = child.err;
    // The loop ends when both outputs reach end of file, not when the child exits, so output still
    // in the pipes is collected.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (poll(fds, n, -1) < 0) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                ssize_t w = write(in_fd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // Closing the pipe is what tells the child that its input is complete.
                if (w < 0 || written == input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buffer[65536];
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            if (r <= 0) {
                close(fds[i].fd);
                (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
            } else {
                (fds[i].fd == out_fd ? result.out : result.err).append(buffer, static_cast<size_t>(r));
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    int status = 0;
    // Waiting comes after draining: a child with a full output pipe could not exit.
    waitpid(pid, &status, 0);
    result.exit_code = exit_code_of(status);
    return result;
}

}  // namespace

ToolBuild native_build() { return {KESTO_BINARY, {}}; }

// An unset or empty KESTO_E2E_BINARY selects the native build, and the runner variable is then
// ignored.
ToolBuild build_under_test() {
    const char* binary = std::getenv("KESTO_E2E_BINARY");
    if (!binary || !*binary) return native_build();
    const char* runner = std::getenv("KESTO_E2E_RUNNER");
    return {binary, runner ? runner : ""};
}

std::string kesto_binary() { return build_under_test().binary; }

namespace {

// The program, arguments and environment that start a build.
struct Launch {
    std::string program;
    std::vector<std::string> argv;
    std::vector<std::string> env;
};

// With a runner, the command line is runner, binary, args; without one, argv0 from the options
// stands in for the program's name. The environment starts empty, so the child sees just what is
// added here.
Launch launch_of(const ToolBuild& build, const std::vector<std::string>& args, const RunOptions& options) {
    Launch launch{build.binary, {}, {}};
    if (build.runner.empty()) {
        launch.argv.push_back(options.argv0);
    } else {
        // The child is started by execve, which does no PATH search, so the runner is looked up
        // here on the PATH of the test process.
        launch.program = find_program(build.runner);
        if (launch.program.empty()) throw std::runtime_error("no runner " + build.runner + " on PATH");
        launch.argv = {build.runner, build.binary};
    }
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    for (const auto& [k, v] : options.env) launch.env.push_back(k + "=" + v);
    // Raw entries go in unchanged, so they can hold text that is not of the form name=value.
    launch.env.insert(launch.env.end(), options.raw_env.begin(), options.raw_env.end());
    // Sanitizer settings pass through so that a sanitized build reports its findings.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* v = std::getenv(name)) launch.env.push_back(std::string(name) + "=" + v);
    }
    if (!build.runner.empty()) {
        // Wine finds its prefix, and the server that the whole run shares, through these.
        for (char** entry = environ; entry && *entry; ++entry) {
            const std::string_view text = *entry;
            if (text.starts_with("WINE") || text.starts_with("HOME=")) launch.env.emplace_back(text);
        }
        // Wine reads arguments and file names in the locale's character set: the tests write them
        // in UTF-8, and a program on Windows gets them as UTF-16.
        launch.env.emplace_back("LC_ALL=C.UTF-8");
    }
    return launch;
}

}  // namespace

RunResult run_build(const ToolBuild& build, const std::vector<std::string>& args, const RunOptions& options) {
    const Launch launch = launch_of(build, args, options);
    return spawn(launch.program, launch.argv, &launch.env, options.input, options.cwd);
}

// The input pipe stays open after the initial input, so write_input can send more until finish()
// closes it.
StartedRun::StartedRun(const ToolBuild& build, const std::vector<std::string>& args, const RunOptions& options) {
    const Launch launch = launch_of(build, args, options);
    child_ = start_child(launch.program, launch.argv, &launch.env, options.cwd);
    if (!options.input.empty()) write_input(options.input);
}

// A positive pid means that the child has not been reaped yet. It is killed first so that the wait
// cannot hang on a program still running.
StartedRun::~StartedRun() {
    if (child_.pid <= 0) return;
    kill(child_.pid, SIGKILL);
    for (int fd : {child_.in, child_.out, child_.err}) {
        if (fd >= 0) close(fd);
    }
    waitpid(child_.pid, nullptr, 0);
}

// A pipe may take less than was offered, hence the loop. After finish() the descriptor is -1 and
// nothing is written.
void StartedRun::write_input(const std::string& text) {
    size_t written = 0;
    while (child_.in >= 0 && written < text.size()) {
        const ssize_t w = write(child_.in, text.data() + written, text.size() - written);
        if (w <= 0) break;
        written += static_cast<size_t>(w);
    }
}

// The condition is tested before reading, so text collected earlier can satisfy it at once. The
// timeout covers the whole call: with 1000 ms, output after 300 ms leaves 700. When time runs out
// or both outputs have ended, the condition decides the result one last time.
bool StartedRun::read_until(const std::function<bool()>& done, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || (child_.out < 0 && child_.err < 0)) return done();
        pollfd fds[2];
        int n = 0;
        for (int fd : {child_.out, child_.err}) {
            if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
        }
        if (poll(fds, n, static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            // A reference into child_, so that setting it to -1 below marks the stream as ended
            // for later calls too.
            int& fd = fds[i].fd == child_.out ? child_.out : child_.err;
            std::string& text = fds[i].fd == child_.out ? result_.out : result_.err;
            char buffer[65536];
            const ssize_t r = read(fd, buffer, sizeof buffer);
            if (r > 0) {
                text.append(buffer, static_cast<size_t>(r));
            } else {
                close(fd);
                fd = -1;
            }
        }
    }
    return true;
}

// Searches the output since the start, so a text split over two reads is found, and one that was
// seen before matches immediately.
bool StartedRun::wait_for_out(const std::string& text, int timeout_ms) {
    return read_until([&] { return result_.out.find(text) != std::string::npos; }, timeout_ms);
}

bool StartedRun::wait_for_err(const std::string& text, int timeout_ms) {
    return read_until([&] { return result_.err.find(text) != std::string::npos; }, timeout_ms);
}

// Polls without blocking. Once the child has exited, this call reaps it, keeps the exit code for
// finish() and clears the pid, since the system may give that number to another process.
bool StartedRun::running() {
    if (child_.pid <= 0) return false;
    int status = 0;
    if (waitpid(child_.pid, &status, WNOHANG) != child_.pid) return true;
    result_.exit_code = exit_code_of(status);
    child_.pid = -1;
    return false;
}

// Closes the input first, so that a child reading to end of input can end. The condition is never
// true, so reading goes on until both outputs close or ten minutes pass. If running() has already
// reaped the child, the stored exit code stands.
RunResult StartedRun::finish() {
    if (child_.in >= 0) close(child_.in);
    child_.in = -1;
    read_until([] { return false; }, 600'000);
    if (child_.pid > 0) {
        int status = 0;
        waitpid(child_.pid, &status, 0);
        result_.exit_code = exit_code_of(status);
        child_.pid = -1;
    }
    return result_;
}

RunResult run_kesto(const std::vector<std::string>& args, const RunOptions& options) {
    return run_build(build_under_test(), args, options);
}

// Unlike run_kesto, passes no environment, so the program inherits the caller's and is looked up
// on PATH. An empty argv throws std::out_of_range.
RunResult run_program(const std::vector<std::string>& argv, const std::string& input) {
    return spawn(argv.at(0), argv, nullptr, input, std::nullopt);
}

// A name with a slash is given back unchecked; otherwise the first executable match on PATH wins,
// and an empty string means none.
std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    if (!path) return {};
    const std::string all = path;
    size_t start = 0;
    // For "/bin:/usr/bin", 13 characters long, start goes 0, 5, 14 and the loop ends. An empty
    // entry makes the candidate the bare name, which means the current directory.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const fs::path candidate = fs::path(all.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

// Names with a slash are refused because find_program would return them without looking.
bool have_program(const std::string& name) { return name.find('/') == std::string::npos && !find_program(name).empty(); }

std::vector<fs::path> system_option_roms() {
    std::vector<fs::path> roms;
    for (const char* dir : {"/usr/share/seabios", "/usr/lib/ipxe/qemu", "/usr/lib/ipxe"}) {
        std::error_code ec;
        // The listing is not recursive, hence the separate entry for the qemu folder. With the
        // error code, a folder that does not exist yields no entries instead of throwing.
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            const auto ext = entry.path().extension();
            const auto name = entry.path().filename().string();
            // A link names a ROM that its folder holds under its own name (Debian links the
            // network ROMs under their driver names): each ROM counts once.
            if (entry.is_symlink() || !entry.is_regular_file()) continue;
            // rfind with position 0 tests for a prefix. Files starting with "vgabios" count
            // whatever their extension.
            if ((ext == ".rom" && name.rfind("efi-", 0) != 0) || name.rfind("vgabios", 0) == 0) {
                roms.push_back(entry.path());
            }
        }
    }
    std::sort(roms.begin(), roms.end());
    return roms;
}

}  // namespace kesto::test
