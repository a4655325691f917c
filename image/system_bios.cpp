/*
 * Picks where the first module's header stands, reads it, and derives a counted length from such a
 * header.
 */
#include "image/system_bios.h"

#include <algorithm>

#include "image/module_chain.h"

namespace kesto {

int64_t system_bios_length(const uint8_t* header) {
    // An extent of 0x12000 gives 0x12001, while 0x8000 is raised to 0x10000.
    return std::max(static_cast<int64_t>(member_extent(header)) + 1, kMinimumSystemBiosLength);
}

SystemBiosHeader read_system_bios(std::FILE* stream, const BiosImage& image) {
    SystemBiosHeader header;
    header.position = image.first_module_offset == 0 ? image.area_base : image.area_start;
    read_header_window(stream, header.position, header.window.data());
    return header;
}

}  // namespace kesto
