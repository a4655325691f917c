// The state of one run and of one turn, and what an operation reports at the end of its turn.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "components/component_types.h"
#include "image/image_journal.h"
#include "image/image_probe.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/protected_files.h"
#include "platform/work_files.h"
#include "platform/work_folder.h"

namespace kesto {

enum class TurnOutcome { next, next_failed, stop, stop_failed };

inline constexpr size_t kSlotTableSize = 50;
inline constexpr uint16_t kFirstSlotSegment = 0x4080;

// One per run: everything that lives from the start of the run to its end.
struct RunState {
    RunState(Console& console_, Codec& codec_) : console(console_), codec(codec_) {}

    Console& console;
    Codec& codec;
    std::vector<std::string> args;  // argument 0 is the program path
    bool err_mode = false;
    uint64_t failure_mask = 0;      // bit n-1 for a failed turn of type n (1 to 50)
    bool arguments_skipped = false; // the run ended at an argument that was not processed
    BiosImage image;
    std::vector<uint8_t> work_buffer;
    WorkFolder work;                // where the run's work files are written
    std::string load_address_text = "7000:0";
    std::array<uint8_t, kSlotTableSize> slot_occupancy{};
    ImageJournal journal;           // the current turn's writes to the image, for undoing it
    bool image_changed = false;     // an earlier turn of the run wrote to the image
    ProtectedFiles own_files;       // the image and the files named on the command line
    bool dry_run = false;           // the run's result is discarded, and no file is written for the user
    std::FILE* data_out = nullptr;  // standard output, where /get writes a component for "-"
};

// One per turn; cleared at the start of every turn.
struct TurnState {
    ComponentType type = component::none;
    size_t index = 0;               // the option's argument index (the address's, for /other)
    bool file_given = false;
    uint16_t load_address_value = kNoLoadSegment;
    uint16_t isa_address = 0;
};

// Gives the argument at index, or an empty view past the end.
inline std::string_view argument_at(const RunState& run, size_t index) {
    return index < run.args.size() ? std::string_view(run.args[index]) : std::string_view();
}

}  // namespace kesto
