// A system BIOS image as the probe finds it: version signature, boot block,
// compressed area and the page that carries the area's two check bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace kesto {

inline constexpr int32_t kMinimumImageSize = 0x20000;
inline constexpr size_t kWorkBufferSize = 0x10000;
inline constexpr uint8_t kSupportedVersion = 0x60;

struct BiosImage {
    std::string image_name;
    FileHandle image_handle;  // positioned block reads, unbuffered
    FileHandle image_stream;  // the operations' buffered reads and writes
    int32_t file_size = 0;
    int32_t area_base = 0;
    uint8_t version_bits = 0;
    bool boot_block_found = false;
    bool banked_layout = false;
    int32_t area_start = 0;
    int32_t first_module_offset = 0;
    int32_t area_end = 0xB000;
    int32_t checksum_page = 0;
};

// Where find_boot_block met "*BBSS*": the 64 KB window start and the offset in it.
struct BootBlockLocation {
    bool found = false;
    int32_t window_start = 0;
    uint32_t offset = 0;
};

enum class ProbeStatus { ok, cannot_open, too_short, no_stream };

// Opens and probes the image; fills image when the status is ok.
ProbeStatus probe_image(const std::string& image_name, std::vector<uint8_t>& work_buffer, BiosImage& image);

// Searches "*BBSS*" in the 64 KB windows at area_base and area_base + 0x10000; the window in
// which it was found (or the last one read) stays in the work buffer.
BootBlockLocation find_boot_block(std::FILE* image_handle, int32_t area_base, int32_t file_size,
                                  std::vector<uint8_t>& work_buffer);

// Gives the file offset of the sum check byte (the companion byte follows it).
int64_t check_byte_offset(const BiosImage& image);

// Rewrites the compressed area's two check bytes in the image file.
void write_area_checksum(const BiosImage& image);

}  // namespace kesto
