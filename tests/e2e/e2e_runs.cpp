/*
 * Puts an image in the current folder, runs kesto on it once and hands back the output with the
 * image as the run left it; a second helper compares two images byte by byte.
 */
#include "tests/e2e/e2e_runs.h"

namespace kesto::test {

ImageRun run_on_image(const Bytes& image, const std::vector<std::string>& options, const std::string& input) {
    write_file(kImageName, image);
    RunOptions run_options;
    run_options.input = input;
    std::vector<std::string> args;
    // Only the first option counts, in small letters; image.bin then becomes _last=image.
    if (!options.empty() && options[0] == "/err") {
        // /err goes only with the image named by _last.
        run_options.env["_last"] = std::filesystem::path(kImageName).stem().string();
    } else {
        args.push_back(kImageName);
    }
    args.insert(args.end(), options.begin(), options.end());
    ImageRun run;
    run.result = run_kesto(args, run_options);
    // An image that can't be read back comes out empty.
    run.image = read_file(kImageName).value_or(Bytes{});
    return run;
}

std::vector<size_t> differing_offsets(const Bytes& a, const Bytes& b) {
    std::vector<size_t> offsets;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) offsets.push_back(i);
    }
    return offsets;
}

}  // namespace kesto::test
