// The /json document, and the manifest that /extractall writes beside the modules: the same
// document with each module's file names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "components/image_report.h"

namespace kesto {

// The document's "version"; it grows when a field changes meaning or goes away.
inline constexpr int kReportJsonVersion = 1;

// What /extractall wrote for one module.
struct ModuleFiles {
    std::string file;                    // the unpacked data
    std::optional<std::string> picture;  // a logo as a 16-colour BMP
    std::string picture_note;            // why a logo module got no picture
};

// Gives the document; with files (one per module of the report), the manifest.
std::string image_report_json(const ImageReport& report, const std::vector<ModuleFiles>* files = nullptr);

}  // namespace kesto
