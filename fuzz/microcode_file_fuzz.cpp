// Feeds arbitrary files to the micro code file reader and merges what it takes: a file is refused
// with a reason or gives units that each pass every check, binary units are the file's own bytes
// in order, and a merge never holds more units than it was given.
#include <algorithm>

#include "components/microcode_merge.h"
#include "formats/microcode_file.h"
#include "fuzz/conversion_fuzz_files.h"

using kesto::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    const kesto::MicrocodeFileUnits read = kesto::read_microcode_file(file);
    if (!read.problem.empty()) {
        require(read.units.empty(), "a refused file gives no unit");
        return 0;
    }
    require(!read.units.empty(), "a file that is taken holds a unit");
    std::vector<uint8_t> joined;
    for (const kesto::MicrocodeUnit& unit : read.units) {
        require(unit.bytes.size() == kesto::kMicrocodeUnit, "a unit is 2048 bytes");
        require(kesto::check_microcode_unit(unit.bytes.data(), unit.bytes.size()) == kesto::MicrocodeFault::none,
                "every unit taken passes its checks");
        joined.insert(joined.end(), unit.bytes.begin(), unit.bytes.end());
    }
    if (!kesto::is_microcode_text(file)) require(joined == file, "binary units are the file's bytes");
    const kesto::MicrocodeMerge merge = kesto::merge_microcode(read.units, read.units, false);
    require(merge.units.size() <= read.units.size(), "a file merged into itself adds nothing");
    require(std::none_of(merge.rows.begin(), merge.rows.end(),
                         [](const kesto::UnitRow& row) { return row.fate == kesto::UnitFate::added; }),
            "a file merged into itself adds nothing");
    return 0;
}
