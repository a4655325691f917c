// The frame of the end-to-end tests: a fresh scratch folder per test, a test image in it as
// "image.bin", the built kesto run on that image, and what the run left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/chain_reader.h"
#include "tests/support/image_builder.h"
#include "tests/support/test_files.h"

namespace kesto::test {

inline constexpr char kImageName[] = "image.bin";

// Whether the tool under test is built with the sanitizers: they make every run slower, reserve
// address space of their own, and make system calls of their own before the tool's first.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool kSanitizedTool = true;
#else
inline constexpr bool kSanitizedTool = false;
#endif

// Where the default test image keeps its chain, the end of its room and its check bytes.
inline constexpr uint32_t kChainStart = 0x10000;
inline constexpr uint32_t kAreaEnd = 0x70000;
inline constexpr uint32_t kCheckOffset = 0x7EFFE;

// What one run on an image gave: the program's output and the image afterwards.
struct ImageRun {
    RunResult result;
    Bytes image;
};

class E2eTest : public ::testing::Test {
protected:
    ScratchDir dir;
    ImagePlan plan;  // the default 512 KB image; tests put modules into it before write_image
    Bytes before;    // the image as write_image wrote it

    // Writes the image of plan as "image.bin", with check bytes that agree with it.
    void write_image();

    // Runs kesto on "image.bin" with the arguments after the image name. Arguments that begin
    // with /err go without the image name, which the run takes from _last instead.
    RunResult kesto(std::vector<std::string> args, RunOptions options = {}) const;

    // Writes image as "image.bin", runs kesto on it as kesto() does with the input given, and
    // reads the image back.
    ImageRun run_on_image(const Bytes& image, const std::vector<std::string>& args, const std::string& input = {}) const;

    Bytes image() const;
    std::vector<ChainEntry> chain() const;

    // Expects check bytes that agree with the image the run left.
    void expect_check_bytes() const;
    // Expects the image exactly as it was written: a refused turn is undone whole.
    void expect_image_unchanged() const;
};

// Gives the packer's line for a module: "Adding %s " and its ratio.
std::string adding_line(const std::string& name, const Bytes& module);

// Gives the offsets at which two images of the same size differ.
std::vector<size_t> differing_offsets(const Bytes& a, const Bytes& b);

// Gives data of that length that counts up from seed.
Bytes counting(size_t length, uint8_t seed = 1);

}  // namespace kesto::test
