// Hostile images for the fuzz targets that walk a whole image: the input becomes the compressed
// area behind the system BIOS module of a 512 KB image, and its first bytes pick the boot block's
// micro code word and a VGA room marker.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/little_endian.h"

namespace kesto::fuzz {

inline constexpr uint32_t kImageSize = 0x80000;
inline constexpr uint32_t kChainStart = 0x10000;
inline constexpr uint32_t kBootBlock = 0x7E800;
inline constexpr size_t kSteeringBytes = 4;

// Gives a 512 KB image: a stored system BIOS module at 0, the version signature, a banked boot
// block, and the input placed where the chain starts.
inline std::vector<uint8_t> image_around(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(kImageSize, 0xFF);
    const std::string name = "SYSTEM.BIN";
    const uint32_t packed = 0x8000 - 39;
    uint8_t* h = image.data();
    h[0] = static_cast<uint8_t>(name.size() + 25);
    std::copy_n("-lh0-", 5, h + 2);
    kesto::store_le32(h + 7, packed);
    kesto::store_le32(h + 11, packed);
    kesto::store_le16(h + 17, 0x5000);
    h[21] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), h + 22);
    std::copy_n("*MRB*", 5, image.data() + 0x7F000);
    image[0x7F00A] = 0x60;
    std::copy_n("*BBSS*", 6, image.data() + kBootBlock);
    kesto::store_le16(image.data() + kBootBlock + 8, 0xE00E);
    kesto::store_le16(image.data() + kBootBlock + 12, 0x0000);
    uint16_t microcode_word = 0xFFFF;
    if (size >= kSteeringBytes) {
        microcode_word = kesto::load_le16(data);
        // A marker record somewhere in the room, when the third byte says so.
        if (data[2] & 1) {
            const uint32_t marker = 0x60000 + (uint32_t{kesto::load_le16(data + 2)} & 0xFFF0) * 2;
            std::copy_n("BtBkVgaRom", 10, image.data() + marker);
        }
        data += kSteeringBytes;
        size -= kSteeringBytes;
    }
    kesto::store_le16(image.data() + kBootBlock + 33, microcode_word);
    std::copy_n(data, std::min<size_t>(size, kBootBlock - kChainStart), image.data() + kChainStart);
    return image;
}

// Writes the image around the input as "image.bin".
inline void write_hostile_image(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image = image_around(data, size);
    std::FILE* file = std::fopen("image.bin", "wb");
    if (!file) std::abort();
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);
}

}  // namespace kesto::fuzz
