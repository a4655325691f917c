// What a look over the whole image finds, gathered once for /check, /json and /extractall: the
// probe's facts, every module with its header, extent and unpacked data checked, how the chain
// ends, the check bytes, the micro code units and the boot-block VGA room.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/run_state.h"
#include "formats/microcode_unit.h"

namespace kesto {

struct ModuleReport {
    size_t index = 0;  // 0 for the system BIOS module, then 1, 2, ... in the chain's order
    int64_t offset = 0;
    uint64_t extent = 0;  // header, data and terminator byte
    uint16_t load_segment = 0;
    uint16_t load_offset = 0;
    std::string method;  // the five method bytes as stored
    uint32_t packed_size = 0;
    uint32_t unpacked_size = 0;
    std::string stored_name;  // the name's bytes as stored, every byte kept
    std::optional<bool> header_sum_ok;  // nothing when the header is not all in the file
    bool inside_area = true;
    std::optional<bool> crc_ok;  // nothing when the data could not be unpacked
    uint16_t stored_crc = 0;
    uint16_t data_crc = 0;
    std::vector<std::string> faults;  // empty for a sound module
    std::vector<std::string> notes;   // what the data holds that its kind does not expect; no fault
};

enum class ChainEndKind { end_mark, damaged_header, no_room };

struct MicrocodeUnitReport {
    std::optional<size_t> module_index;  // the micro code module that holds it; nothing: the boot block
    int64_t offset = 0;                  // in the module's unpacked data, or in the file
    uint32_t revision = 0;
    uint32_t signature = 0;
    uint8_t processor_flags = 0;
    bool fields_present = false;  // none of the fields that must not be 0 is 0
    bool sum_holds = false;       // the 512 words add up to 0
    MicrocodeHeader header;       // every field, the sizes as they count
    MicrocodeFault fault = MicrocodeFault::none;  // the first check of a unit to be added that it fails
    std::vector<uint8_t> bytes;   // the unit's 2048 bytes
};

struct BootVgaReport {
    int64_t marker_offset = 0;  // file offset of the "BtBkVgaRom" record
    uint32_t room_size = 0;     // bytes behind the record up to the end of the room
    bool rom_present = false;   // 55 AA right behind the record
    uint32_t rom_length = 0;    // its length byte times 512
};

struct ImageReport {
    std::string image_name;
    int64_t file_size = 0;
    uint8_t version_bits = 0;
    bool boot_block_found = false;
    std::optional<int64_t> boot_block_offset;  // file offset of "*BBSS*", when found
    bool banked_layout = false;
    int64_t area_base = 0;
    int64_t area_start = 0;
    int64_t first_module_offset = 0;
    int64_t area_end = 0;
    int64_t checksum_page = 0;
    // The room of the area, the room the modules take and what is left, counted as /d counts them.
    int64_t space = 0;
    int64_t used = 0;
    std::vector<ModuleReport> modules;
    ChainEndKind chain_end = ChainEndKind::end_mark;
    int64_t chain_end_offset = 0;
    std::optional<CheckBytes> check_bytes;
    std::vector<MicrocodeUnitReport> microcode;
    std::optional<BootVgaReport> boot_vga;
    std::vector<std::string> faults;  // of the image as a whole; the modules keep their own
};

// The most that the modules of an image are unpacked to, in all, by a look over it or by an
// extraction of them all: 64 times the image's size, and never more than 256 MB. A hostile image
// whose members each claim 16 MB of zeros is looked over in a moment all the same.
inline constexpr uint64_t kUnpackBoundPerImageByte = 64;
inline constexpr uint64_t kLargestUnpackBound = uint64_t{256} << 20;
uint64_t unpack_bound(int64_t file_size);

// Looks over the probed image. The modules' data is unpacked until the sizes of the modules
// unpacked so far would pass unpack_bound; the data of the modules after that is not verified,
// which is a fault of each.
ImageReport gather_image_report(RunState& run);

// Gives the number of faults found, the modules' and the image's.
size_t fault_count(const ImageReport& report);

// Gives the layout of the compressed area: "large", "small_system_bios_first" or
// "small_system_bios_at_base".
const char* layout_name(const ImageReport& report);

const char* chain_end_name(ChainEndKind kind);

// Gives the short kind of a module from its load address, for file names and the JSON document:
// "system-bios", "logo", "cpu", "vga", "pci", "oem3", "other-40a8-0000", ...
std::string module_kind(const ModuleReport& module);

// Gives the slot label of a VGA, PCI or ISA module, or nothing.
std::optional<char> module_slot(uint16_t load_segment);

// Gives the listing's name of the module's kind without its padding: "VGA ROM[1]", "System BIOS".
std::string module_listing_name(const ModuleReport& module);

// Gives bytes from an image as they may be shown in a message: bytes outside printable ASCII as '?'.
std::string printable_bytes(std::string_view bytes);

}  // namespace kesto
