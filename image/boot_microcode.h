// The block of processor micro code units that the boot block points to, outside the module chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/image_probe.h"

namespace kesto {

// The most bytes of boot-block units that are read: one 64 KB block.
inline constexpr size_t kBootBlockUnitsRead = 0x10000;

// Gives the file offset of the boot block's first micro code unit from the word at offset 33 of
// the boot block found at where. A large image names a 64 KB bank, counted from the start of the
// file, in the word's low 4 bits and the offset in the bank in the rest; a small one gives an
// offset in the boot block's window.
int64_t boot_microcode_offset(const BiosImage& image, const BootBlockLocation& where, uint16_t word);

// Reads the word from the file and gives the offset of the first unit.
int64_t read_boot_microcode_offset(std::FILE* image_handle, const BiosImage& image, const BootBlockLocation& where);

}  // namespace kesto
