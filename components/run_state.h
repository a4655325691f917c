// The state of one run and of one turn, and what an operation reports at the end of its turn.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "components/component_types.h"
#include "components/kept_unpacked.h"
#include "formats/option_rom.h"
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
// What the micro code table shows of a unit: its package, revision and processor signature.
struct MicrocodeCell {
    uint8_t processor_flags = 0;
    uint8_t revision = 0;
    uint16_t signature = 0;
};

struct TurnState {
    ComponentType type = component::none;
    size_t index = 0;               // the option's argument index (the address's, for /other)
    bool file_given = false;
    uint16_t load_address_value = kNoLoadSegment;
    uint16_t isa_address = 0;
    bool stop = false;
    uint32_t walk_position = 0;
    FileHandle source;              // the turn's source stream, closed when the turn ends

    // Adding a component: what the input preparation hands to the insertion.
    bool input_packed = false;          // the named file was already a packed member
    std::string prepared_name;          // the file that the source stream reads (the prepared module)
    std::vector<uint8_t> rom_sample;    // VGA, PCI, ISA: the option ROM's first bytes, at most 32 KB
    std::optional<PciDeviceIds> pci_device_ids;  // VGA, PCI: taken from the whole ROM
    KeptUnpacked unpacked;              // the last member unpacked, for "original.tmp"

    // Listing (/d) with its micro code table, release and extract, boot-block VGA (/btvga).
    // The cells of the units that pass their checks in the last micro code member the listing
    // passed (unpacked, cut to its unpacked size); when it could not be unpacked, why not.
    std::vector<MicrocodeCell> microcode_cells;
    std::string microcode_missing;
    int16_t microcode_column = 0;      // column of the separator after the next micro code cell
    bool member_copy_unwritten = false; // the listing could not leave its copy of the micro code module
    uint16_t candidate_count = 0;      // VGA, PCI or ISA modules offered for release or extract
    uint16_t slot_index = 0;           // the chosen slot within the kind's range of segments
    uint32_t rom_length = 0;           // /btvga: the ROM's length byte times 512
};

// Gives the argument at index, or an empty view past the end.
inline std::string_view argument_at(const RunState& run, size_t index) {
    return index < run.args.size() ? std::string_view(run.args[index]) : std::string_view();
}

}  // namespace kesto
