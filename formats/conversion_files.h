// File access shared by the conversions: sources are read whole before the target is
// touched, so a refused conversion never creates or truncates its target, and a target
// named like its source is only rewritten once the source has been read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/conversion_result.h"
#include "platform/files.h"

namespace kesto {

// Gives the path with control characters shown as '?', so that a problem stays one line.
std::string printable_path(const std::string& path);

// Gives the source opened for reading bytes, or a refusal saying why it cannot be opened.
ConversionResult open_source(const std::string& source_path, FileHandle& source);

// Gives the refusal for a source whose reading failed after it was opened.
ConversionResult source_read_failure(const std::string& source_path);

// Creates or truncates the target and writes the bytes as the whole file; gives a refusal
// and leaves no target behind when it cannot be created or written in full.
ConversionResult write_target(const std::string& target_path, const std::vector<uint8_t>& bytes);

}  // namespace kesto
