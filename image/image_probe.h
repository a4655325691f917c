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

// Whether the image is large (0x50000 bytes or more): its system BIOS module is searched for, its
// boot block may name a bank for its check bytes, and its boot-block micro code lies in a bank.
inline bool is_large_image(int64_t file_size) {
    return file_size >= 0x50000;
}

// Offsets of the boot block's fields from the first byte of "*BBSS*".
namespace boot_block_field {
inline constexpr uint32_t checksum_page_word = 8;
inline constexpr uint32_t area_end_word = 12;
inline constexpr uint32_t microcode_word = 33;
}  // namespace boot_block_field

// Where find_boot_block met "*BBSS*": the 64 KB window start and the offset in it.
struct BootBlockLocation {
    bool found = false;
    int32_t window_start = 0;
    uint32_t offset = 0;
    uint32_t window_length = 0;  // bytes of the window actually read; the rest of the buffer is 0xFF
};

struct BiosImage {
    std::string image_name;   // as the user named it, for messages
    std::string opened_path;  // the file opened: the image itself, or the fresh copy that a run edits
    FileHandle image_handle;  // positioned block reads, unbuffered
    FileHandle image_stream;  // the operations' buffered reads and writes
    int32_t file_size = 0;
    int32_t area_base = 0;
    uint8_t version_bits = 0;
    bool boot_block_found = false;
    BootBlockLocation boot_block;  // where the probe found "*BBSS*", so that no later step searches again
    bool banked_layout = false;
    int32_t area_start = 0;
    int32_t first_module_offset = 0;
    int32_t area_end = 0xB000;
    int32_t checksum_page = 0;
    bool read_only = false;   // the user may read the image but not write it
};

// Where the walks over the module chain start: behind the system BIOS module, or at the area's
// start when the probe found none.
inline uint32_t chain_start(const BiosImage& image) { return static_cast<uint32_t>(image.first_module_offset); }

// too_short: under 128 KB, nothing read; no_stream: the second opening failed;
// too_large: the file is longer than a signed 32-bit file offset can reach.
enum class ProbeStatus { ok, cannot_open, too_short, no_stream, too_large };

// How the probe opens the image: the file at path (the image's own name when empty), for reading
// and writing or for reading alone.
struct ImageOpening {
    std::string path;
    bool writable = true;
};

// Opens and probes the image; fills image when the status is ok (a work buffer smaller than
// 64 KB is grown first).
ProbeStatus probe_image(const std::string& image_name, std::vector<uint8_t>& work_buffer, BiosImage& image,
                        const ImageOpening& opening = {});

// Moves the probed image's two handles onto two openings of one file, each for reading and
// writing with a position of its own: a fresh copy of the file that was probed, so that everything
// the probe found still holds. opened_path tells which file it is. Gives false, with the old
// handles kept, when either opening is missing.
bool reopen_image_for_update(BiosImage& image, FileHandle handle, FileHandle stream, const std::string& opened_path);

// Searches "*BBSS*" in the 64 KB windows at area_base and area_base + 0x10000, each read no
// further than file_size; the window in which it was found (or the last one read, when not
// found) stays in the work buffer, its unread rest set to 0xFF.
BootBlockLocation find_boot_block(std::FILE* image_handle, int32_t area_base, int32_t file_size,
                                  std::vector<uint8_t>& work_buffer);

// Gives the boot block word at field_offset from the signature: from the window in the work
// buffer, or from the file where the word lies past the window; bytes past the end of the file
// read as 0xFF, as erased flash.
uint16_t boot_block_word(std::FILE* image_handle, const BootBlockLocation& location,
                         const std::vector<uint8_t>& work_buffer, uint32_t field_offset);

// Gives the boot block word at field_offset from the signature, read from the file; bytes past
// the end of the file read as 0xFF.
uint16_t read_boot_block_word(std::FILE* image_handle, const BootBlockLocation& location, uint32_t field_offset);

// Gives the file offset of the sum check byte (the companion byte follows it).
int64_t check_byte_offset(const BiosImage& image);

// The compressed area's two check bytes: where they are, what they read and what they should read.
struct CheckBytes {
    int64_t offset = 0;          // of the sum check byte; the companion byte follows it
    uint8_t found[2] = {0, 0};
    uint8_t expected[2] = {0, 0};
    bool hold() const { return found[0] == expected[0] && found[1] == expected[1]; }
};

enum class CheckBytesPlace { inside_file, outside_area, unreadable };

// Reads the check bytes from the stream and computes the values that match the area. outside_area:
// they would lie at or before area_start or past the end of the file, where nothing is written.
CheckBytesPlace read_check_bytes(std::FILE* stream, const BiosImage& image, CheckBytes& bytes);

// Whether check bytes at check_at lie among the bytes of the module chain, from area_start up to
// chain_end: writing them there would overwrite module data.
bool check_bytes_inside_chain(int64_t check_at, int64_t area_start, int64_t chain_end);

// Whether the image's check bytes lie inside its module chain, as a malformed boot block can place them.
bool check_bytes_inside_chain(const BiosImage& image);

// Writes the expected check bytes into the stream; gives whether they reached the file.
bool write_check_bytes(std::FILE* stream, const CheckBytes& bytes);

// Rewrites the compressed area's two check bytes in the opened file; writes nothing when the
// image cannot be opened or a check byte would lie at or before area_start or outside the file.
// Gives false when the check bytes were due but could not be read or written; written, when
// given, tells whether new check bytes went into the file.
bool write_area_checksum(const BiosImage& image, bool* written = nullptr);

}  // namespace kesto
