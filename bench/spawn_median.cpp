// Starts a command many times straight from this process (posix_spawn, no shell on either side)
// and prints the median wall time from the start to the end of each run, in milliseconds. Before
// each run (untimed) it may copy a fresh image into place, flushed to disk as an image at rest
// would be, and remove the files the previous run left.
//   spawn_median [--runs N] [--input FILE] [--image FROM TO] [--remove NAME]... -- PROGRAM [ARG]...
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Plan {
    int runs = 200;
    std::string input = "/dev/null";
    std::string image_from, image_to;
    std::vector<std::string> removed;
    std::vector<char*> command;
};

bool parse(int argc, char** argv, Plan& plan) {
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        const std::string option = argv[at];
        if (option == "--runs" && at + 1 < argc) {
            plan.runs = std::atoi(argv[++at]);
        } else if (option == "--input" && at + 1 < argc) {
            plan.input = argv[++at];
        } else if (option == "--image" && at + 2 < argc) {
            plan.image_from = argv[++at];
            plan.image_to = argv[++at];
        } else if (option == "--remove" && at + 1 < argc) {
            plan.removed.emplace_back(argv[++at]);
        } else {
            return false;
        }
    }
    for (++at; at < argc; ++at) plan.command.push_back(argv[at]);
    plan.command.push_back(nullptr);
    return plan.runs > 0 && plan.command.size() > 1;
}

// Puts a fresh copy of the image in place, on disk, and removes what the last run left.
void prepare(const Plan& plan) {
    for (const std::string& name : plan.removed) std::remove(name.c_str());
    if (plan.image_from.empty()) return;
    std::filesystem::copy_file(plan.image_from, plan.image_to, std::filesystem::copy_options::overwrite_existing);
    const int fd = ::open(plan.image_to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Gives the wall time of one run in milliseconds, or a negative number when it could not start.
double timed_run(const Plan& plan) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, plan.input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int failed = ::posix_spawn(&child, plan.command[0], &actions, nullptr, plan.command.data(), environ);
    int status = 0;
    if (!failed) ::waitpid(child, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    Plan plan;
    if (!parse(argc, argv, plan)) {
        std::fprintf(stderr,
                     "usage: %s [--runs N] [--input FILE] [--image FROM TO] [--remove NAME]... -- PROGRAM [ARG]...\n",
                     argv[0]);
        return 2;
    }
    std::vector<double> times;
    for (int run = 0; run < plan.runs; ++run) {
        prepare(plan);
        const double took = timed_run(plan);
        if (took < 0) {
            std::fprintf(stderr, "%s could not be started\n", plan.command[0]);
            return 1;
        }
        times.push_back(took);
    }
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    std::printf("%.3f\n", median);
    return 0;
}
