// The prepared module of an add turn: the one-member file that the packer leaves in
// module_file_name (or a file that came already packed), which the insertion copies into the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/kept_unpacked.h"
#include "components/run_state.h"
#include "formats/conversion_result.h"
#include "formats/option_rom.h"
#include "platform/files.h"

namespace kesto {

// What the preparation of an add turn hands to the insertion.
struct AddedModule {
    FileHandle source;                           // reads the prepared module
    std::string prepared_name;                   // the file that source reads
    bool input_packed = false;                   // the named file was already a packed member
    std::vector<uint8_t> rom_sample;             // VGA, PCI, ISA: the option ROM's first bytes, at most 32 KB
    std::optional<PciDeviceIds> pci_device_ids;  // VGA, PCI: taken from the whole ROM
    KeptUnpacked unpacked;                       // the last member unpacked, for "original.tmp"
};

// A file to pack: a file of the user's, by its path, or one of the run's work files, by its name.
struct PackSource {
    std::string name;
    bool work_file = false;
};

// Packs source under display_name (the source's own name when empty) into module_file_name with
// the turn's load address text; gives whether this packing produced the prepared module.
bool pack_into_prepared_module(RunState& run, const PackSource& source, const std::string& display_name);

// Opens module_file_name as the added module's source; gives whether it opened.
bool open_prepared_module(RunState& run, AddedModule& added);

// Prints "Combine %s file to %s...\n" with the source's name and the image's.
void print_combine_line(RunState& run, const std::string& source_name);

// Says that the turn has no prepared module: the warning with missing_source ("Not found %s file
// !!!") when one is named, else the warning's closing alone; gives next_failed.
TurnOutcome report_no_prepared_module(RunState& run, const char* missing_source);

// The whole header of a prepared module and the bytes the module occupies in a chain.
struct PreparedHeader {
    std::vector<uint8_t> bytes;  // the H + 2 header bytes
    uint32_t packed_size = 0;
    int64_t extent = 0;          // H + 3 + packed_size: member and terminator
};

// Gives the prepared module's header read from the start of the turn's source stream, or nothing
// when the file is no packed member or is shorter than its header says.
std::optional<PreparedHeader> read_prepared_header(std::FILE* source);

// Shows the notice of a conversion, if it has one, as a warning; the next text starts its own row.
void show_conversion_notice(Console& console, const ConversionResult& result);

// Puts segment (and, when not 0, offset) into the header's load address and sums it again.
void set_header_load_address(std::vector<uint8_t>& header, uint16_t segment, uint16_t offset);

}  // namespace kesto
