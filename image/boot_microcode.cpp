/*
 * Turns the boot block's micro code word, read straight from the file, into a file offset.
 */
#include "image/boot_microcode.h"

namespace kesto {

namespace {

constexpr int64_t kBankSize = 0x10000;

}  // namespace

int64_t boot_microcode_offset(const BiosImage& image, const BootBlockLocation& where, uint16_t word) {
    // Word 0x8003 gives 3 * 0x10000 + 0x8000 = 0x38000.
    if (is_large_image(image.file_size)) return int64_t{word & 0x000F} * kBankSize + (word & 0xFFF0);
    // Here the low 4 bits belong to the offset, so the word is added unmasked.
    return int64_t{where.window_start} + word;
}

int64_t read_boot_microcode_offset(std::FILE* image_handle, const BiosImage& image, const BootBlockLocation& where) {
    const uint16_t word = read_boot_block_word(image_handle, where, boot_block_field::microcode_word);
    return boot_microcode_offset(image, where, word);
}

}  // namespace kesto
