// Conversion of a plain text document into the firmware's MIB text format: a 22-byte
// header, the text as zero-terminated lines starting at even offsets, and a table of
// the lines' start offsets, all below 128 KB.
#pragma once

#include <cstdint>
#include <string>

#include "formats/conversion_result.h"

namespace kesto {

inline constexpr uint32_t kMibHeaderBytes = 22;
// The whole file stays below this size; its offsets are 16 bits and a set bit 0
// (segment_mark) moves a line start into the second 64 KB.
inline constexpr uint32_t kMibSizeLimit = 0x20000;
inline constexpr uint32_t kMibTableEntries = 16384;

// Gives the 16-bit form of an even offset below 128 KB: its low 16 bits, with bit 0 set
// when it lies at 0x10000 or beyond.
uint16_t segment_mark(uint32_t offset);

// Converts the text at source_path into a MIB text at target_path. Refuses only a source
// that cannot be opened or read and a target that cannot be written; text that would take
// the file to 128 KB or the table beyond 16,384 line starts is dropped.
ConversionResult convert_mib_text(const std::string& source_path, const std::string& target_path);
// The same from a source and into a target given as files (a work file is given opened).
ConversionResult convert_mib_text(const ConversionFile& source, const ConversionFile& target);

}  // namespace kesto
