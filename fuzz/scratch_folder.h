// The scratch folder of a fuzz target whose code writes its files in the current directory. The
// target works in it for the length of one input and then goes back to the folder it was started
// in: libFuzzer reads the seed corpus, and writes new inputs, by the paths it was given, relative
// ones included, and it reads the corpus one file at a time between inputs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kesto::fuzz {

struct ScratchFolder {
    int start = -1;      // the folder the process was started in, open
    std::string path;    // absolute
};

inline ScratchFolder& scratch_folder() {
    static ScratchFolder folder;
    return folder;
}

// Makes the scratch folder, in memory where the machine offers it (the files of each input then
// cost no disk traffic), and removes it when the process ends normally.
inline void make_scratch_folder(const char* target) {
    ScratchFolder& folder = scratch_folder();
    folder.start = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.start < 0) std::abort();
    for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string pattern = std::string(base) + "/kesto-" + target + "-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            folder.path = pattern;
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(scratch_folder().path, ignored);
            });
            return;
        }
    }
    std::perror("no scratch folder");
    std::abort();
}

// Crash files go to the folder the process was started in, as without a scratch folder: libFuzzer
// writes them relative to the current directory, which may be the scratch folder at that moment.
// libFuzzer reads its flags after LLVMFuzzerInitialize, from the argv that it may change.
inline void keep_crash_files_in_start_folder(int* argc, char*** argv) {
    constexpr const char kFlag[] = "-artifact_prefix=";
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], kFlag, sizeof kFlag - 1) == 0) return;
    }
    static std::string flag = kFlag + std::filesystem::current_path().string() + "/";
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.push_back(flag.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}

// Prepares the scratch folder; called from LLVMFuzzerInitialize.
inline void prepare_scratch_folder(int* argc, char*** argv, const char* target) {
    make_scratch_folder(target);
    keep_crash_files_in_start_folder(argc, argv);
}

// Goes back to the folder the process was started in.
inline void leave_scratch_folder() {
    if (::fchdir(scratch_folder().start) != 0) std::abort();
}

// The scratch folder as the current directory for the length of one input.
class InScratchFolder {
public:
    InScratchFolder() {
        if (::chdir(scratch_folder().path.c_str()) != 0) std::abort();
    }
    ~InScratchFolder() { leave_scratch_folder(); }
    InScratchFolder(const InScratchFolder&) = delete;
    InScratchFolder& operator=(const InScratchFolder&) = delete;
};

}  // namespace kesto::fuzz
