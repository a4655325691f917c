// Scratch files for the conversion fuzz targets: the input is written as the source file
// in a folder made once per process, and the target is read back after the conversion.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kesto::fuzz {

// Ends the run with a report when an invariant of the output does not hold.
inline void require(bool holds, const char* invariant) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

struct ConversionFiles {
    std::filesystem::path folder;
    std::string source;
    std::string target;

    explicit ConversionFiles(const std::string& name)
        : folder(std::filesystem::temp_directory_path() /
                 ("kesto-fuzz-" + name + "-" + std::to_string(getpid()))),
          source((folder / "source").string()),
          target((folder / "target").string()) {
        std::filesystem::create_directories(folder);
    }
    ~ConversionFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Writes the fuzz input as the source and clears the target of the last run.
    void prepare(const uint8_t* data, size_t size) const {
        std::filesystem::remove(target);
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        require(static_cast<bool>(out), "the source file can be written");
    }

    bool target_exists() const { return std::filesystem::exists(target); }

    // Gives the whole target file.
    std::vector<uint8_t> read_target() const {
        std::ifstream in(target, std::ios::binary);
        require(static_cast<bool>(in), "the target exists after a conversion");
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

}  // namespace kesto::fuzz
