// The system BIOS module, the first of the compressed area: where its header is read and the
// length that the area counts for it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "codec/module_format.h"
#include "image/image_probe.h"

namespace kesto {

// The least length counted for the system BIOS module, however short its member.
inline constexpr int64_t kMinimumSystemBiosLength = 0x10000;

// Gives the length that the area counts for the system BIOS module whose header is given: its
// extent and one more byte, at least 64 KB. The modules behind it start that far behind its header.
int64_t system_bios_length(const uint8_t* header);

struct SystemBiosHeader {
    int64_t position = 0;
    std::array<uint8_t, kHeaderWindow> window{};  // bytes past the end of the file read as 0xFF
};

// Reads the system BIOS module's header window: at area_base when the chain starts at offset 0
// (the module then sits in the last 128 KB), else at area_start.
SystemBiosHeader read_system_bios(std::FILE* stream, const BiosImage& image);

}  // namespace kesto
