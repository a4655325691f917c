// The frame of the end-to-end tests of adding components: a default test image in a fresh scratch
// folder, the built kesto run on it, and what the run left in the image.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/little_endian.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "tests/support/chain_reader.h"
#include "tests/support/image_builder.h"
#include "tests/support/test_files.h"

namespace kesto::test {

// Where the default test image keeps its chain, the end of its room and its check bytes.
inline constexpr uint32_t kChainStart = 0x10000;
inline constexpr uint32_t kAreaEnd = 0x70000;
inline constexpr uint32_t kCheckOffset = 0x7EFFE;

class AddingTest : public ::testing::Test {
protected:
    ScratchDir dir;
    ImageSpec plan;  // the default 512 KB image; tests put modules into it before write_image
    Bytes before;    // the image as written, with check bytes that agree with it

    void write_image() {
        before = build_image(plan);
        apply_check_bytes(before, 0, kCheckOffset);
        write_file("image.bin", before);
    }

    // Runs kesto on "image.bin" with the arguments after the image name.
    RunResult kesto(std::vector<std::string> args, const RunOptions& options = {}) {
        args.insert(args.begin(), "image.bin");
        return run_kesto(args, options);
    }

    // Runs kesto with "/err" first, the image named by _last.
    RunResult kesto_err(std::vector<std::string> args) {
        args.insert(args.begin(), "/err");
        RunOptions options;
        options.env = {{"_last", "image"}};
        return run_kesto(args, options);
    }

    Bytes image() const { return read_file("image.bin").value_or(Bytes{}); }
    std::vector<ChainEntry> chain() const { return read_chain(image(), kChainStart, kAreaEnd); }

    // Expects check bytes that agree with the image the run left.
    void expect_check_bytes() const { EXPECT_TRUE(check_bytes_hold(before, image(), 0, kCheckOffset)); }

    // Expects the image exactly as it was written: a refused turn is undone whole.
    void expect_image_unchanged() const { EXPECT_TRUE(image() == before) << "the image changed"; }
};

// Gives the packer's line for a module: "Adding %s " and its ratio.
inline std::string adding_line(const std::string& name, const Bytes& module) {
    const uint32_t ratio = compression_ratio(load_le32(module.data() + member_offset::packed_size),
                                             load_le32(module.data() + member_offset::unpacked_size));
    char text[32];
    std::snprintf(text, sizeof text, " %u.%u%%\n", ratio / 10, ratio % 10);
    return "Adding " + name + " " + text;
}

}  // namespace kesto::test
