// Feeds a fuzz target every file of the corpus folders named on the command line, one input after
// the other in the order of their names, without libFuzzer: the ordinary build keeps every input
// that once found a fault as a test. A fault ends the process as it would under the fuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// Gives the files of the folders (or the files) named, sorted; nothing when a name does not stand.
std::vector<std::filesystem::path> corpus_files(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path named = std::filesystem::absolute(argv[i]);
        if (std::filesystem::is_directory(named)) {
            for (const auto& entry : std::filesystem::directory_iterator(named)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        } else if (std::filesystem::is_regular_file(named)) {
            files.push_back(named);
        } else {
            std::fprintf(stderr, "no corpus at %s\n", argv[i]);
            return {};
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    // The paths are settled first: a target's initialisation may change the folder and argv.
    const std::vector<std::filesystem::path> files = corpus_files(argc, argv);
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER_OR_FILE...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    for (const std::filesystem::path& path : files) {
        const std::vector<uint8_t> input = file_bytes(path);
        std::printf("%s (%zu bytes)\n", path.filename().c_str(), input.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu inputs\n", files.size());
    return 0;
}
