/*
 * Connects the image builder, the kesto program and the chain reader for end-to-end tests. A test
 * fills plan, calls write_image, runs kesto and then compares the file on disk with before, the
 * copy kept from the writing. The image is read afresh on each look, so a check sees what the
 * latest run left.
 */
#include "tests/support/e2e_test.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "codec/little_endian.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"

namespace kesto::test {

void E2eTest::write_image() {
    before = build_image(plan);
    apply_check_bytes(before, 0, kCheckOffset);
    write_file(kImageName, before);
}

RunResult E2eTest::kesto(std::vector<std::string> args, RunOptions options) const {
    // The image name is left out of the arguments here, and _last gets its stem, "image" for
    // image.bin.
    if (!args.empty() && args[0] == "/err") {
        // /err goes only with the image named by _last.
        options.env["_last"] = std::filesystem::path(kImageName).stem().string();
    } else {
        args.insert(args.begin(), kImageName);
    }
    return run_kesto(args, options);
}

ImageRun E2eTest::run_on_image(const Bytes& image, const std::vector<std::string>& args,
                               const std::string& input) const {
    // Only the file is replaced; before keeps the bytes of write_image, so the expect_ checks
    // still compare with those.
    write_file(kImageName, image);
    RunOptions options;
    options.input = input;
    ImageRun run;
    run.result = kesto(args, options);
    run.image = this->image();
    return run;
}

Bytes E2eTest::image() const { return read_file(kImageName).value_or(Bytes{}); }

std::vector<ChainEntry> E2eTest::chain() const { return read_chain(image(), kChainStart, kAreaEnd); }

void E2eTest::expect_check_bytes() const { EXPECT_TRUE(check_bytes_hold(before, image(), 0, kCheckOffset)); }

void E2eTest::expect_image_unchanged() const { EXPECT_TRUE(image() == before) << "the image changed"; }

std::string adding_line(const std::string& name, const Bytes& module) {
    const uint32_t ratio = compression_ratio(load_le32(module.data() + member_offset::packed_size),
                                             load_le32(module.data() + member_offset::unpacked_size));
    char text[32];
    // The ratio counts tenths of a percent: 473 prints as 47.3%. With the leading space here, two
    // spaces stand between name and number.
    std::snprintf(text, sizeof text, " %u.%u%%\n", ratio / 10, ratio % 10);
    return "Adding " + name + " " + text;
}

std::vector<size_t> differing_offsets(const Bytes& a, const Bytes& b) {
    std::vector<size_t> offsets;
    // Only the common length is compared, so a difference in size does not show in the result.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) offsets.push_back(i);
    }
    return offsets;
}

Bytes counting(size_t length, uint8_t seed) {
    // Values wrap at 256: seed 250 gives 250 to 255 and then 0.
    Bytes data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(seed + i);
    return data;
}

}  // namespace kesto::test
