// Running kesto on a test image in a fresh scratch folder, for the end-to-end tests.
#pragma once

#include <string>
#include <vector>

#include "tests/support/image_builder.h"
#include "tests/support/test_files.h"

namespace kesto::test {

inline constexpr char kImageName[] = "image.bin";

// What one run on an image gave: the program's output and the image afterwards.
struct ImageRun {
    RunResult result;
    Bytes image;
};

// Writes image as "image.bin" in the current folder, runs kesto on it with the arguments after the
// image name and the input given, and reads the image back. Options that begin with /err are run
// with the image named by _last instead.
ImageRun run_on_image(const Bytes& image, const std::vector<std::string>& options, const std::string& input = {});

// Gives the offsets at which two images of the same size differ.
std::vector<size_t> differing_offsets(const Bytes& a, const Bytes& b);

}  // namespace kesto::test
