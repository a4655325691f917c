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

// Gives the source as a stream at its start: the caller's, or opened for reading bytes into
// opened; or a refusal saying why it cannot be opened.
ConversionResult open_source(const ConversionFile& source, FileHandle& opened, std::FILE*& stream);

// Gives the refusal for a source whose reading failed after it was opened.
ConversionResult source_read_failure(const std::string& source_name);

// Writes the bytes as the whole target: into the caller's new empty file (which the caller removes
// after a refusal), or into the file at the path, created or truncated, and left nowhere when it
// cannot be created or written in full. Gives a refusal when the bytes did not all reach it.
ConversionResult write_target(const ConversionFile& target, const std::vector<uint8_t>& bytes);

}  // namespace kesto
