// /extractall: every module of the image, unpacked, into a folder under names made from its index,
// kind and slot (never from the image), logos also as BMP pictures, a manifest and the image's
// picture.
#pragma once

#include <string>

#include "components/image_report.h"
#include "components/run_state.h"

namespace kesto {

inline constexpr char kManifestName[] = "manifest.json";
inline constexpr char kMapName[] = "map.svg";

enum class ExtractAllEnd {
    sound,    // every module written, and the image has no fault
    faults,   // the modules written, as far as their damaged data went; the image has faults
    refused,  // nothing written: the folder can't be used or a file name is taken
    failed,   // a file could not be written
};

// Gives the file name of a module's unpacked data: "03-vga-2.bin", "00-system-bios.bin".
std::string module_file_name(const ModuleReport& module);

// Writes the modules of the report, unpacked from the run's image one at a time as they unpack,
// into the folder at path, which is created when missing; refuses before writing anything when
// one of the names is taken there. What the modules unpack to in all is bounded as the report's
// look over them is: the extraction stops at the module that passes the bound.
ExtractAllEnd extract_all(RunState& run, const ImageReport& report, const std::string& path);

}  // namespace kesto
