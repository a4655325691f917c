// Changing the processor micro code of an image unit by unit: the units of its CPU micro code
// module, merged with those of a file or thinned out by signature, packed into a new module that
// replaces the old one through the add path; and the listing of every unit with its fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "components/image_report.h"
#include "components/microcode_merge.h"
#include "components/run_state.h"

namespace kesto {

// The largest file of micro code updates that is read.
inline constexpr uint64_t kLargestMicrocodeFile = uint64_t{64} << 20;

// The units of an image's micro code modules, in chain order, with the rows of the boot block's
// units, which are shown and never changed; or why the module's units cannot be merged.
struct ImageMicrocode {
    std::vector<MicrocodeUnit> units;
    std::vector<UnitRow> boot_block_rows;
    std::vector<size_t> modules;  // the indices of the micro code modules in the report
    std::string module_name;      // the name the new module is stored under
    std::string problem;
};

// Gathers the image's micro code from the report.
ImageMicrocode image_microcode(const ImageReport& report);

// Reads and checks every unit of the file; gives the problem, naming the file, when it is refused.
MicrocodeFileUnits read_microcode_source(const std::string& path);

// Gives why the module could not hold the merged units (too many), or nothing.
std::optional<std::string> microcode_limit_problem(const MicrocodeMerge& merge);

// Whether the merge changes the module: a unit added, replaced, downgraded or removed.
bool merge_changes_module(const MicrocodeMerge& merge);

// Writes the merged units as the CPU micro code module: packed, through the add path, which takes
// out every micro code module and appends the new one; with no unit left the micro code modules
// are taken out. The image must be ready to be changed. Gives the turn's outcome.
TurnOutcome write_microcode_module(RunState& run, TurnState& turn, const ImageReport& report,
                                   const ImageMicrocode& image, const MicrocodeMerge& merge);

// Prints every unit of the image, the module's and the boot block's, with its fields and its
// verdict.
void print_microcode_listing(Console& console, const ImageReport& report);

}  // namespace kesto
