#include "image/image_probe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "codec/little_endian.h"
#include "codec/module_format.h"
#include "image/system_bios.h"
#include "platform/files.h"

namespace kesto {

namespace {

constexpr int32_t kBlockSize = 0x10000;
constexpr size_t kHalfWindow = 0x8000;
constexpr int32_t kVersionWindow = 0xC000;
constexpr size_t kVersionByte = 10;
constexpr uint8_t kVersionMask = 0x60;
constexpr uint16_t kSystemBiosSegment = 0x5000;
constexpr size_t kSystemBiosHeaderBytes = 32;
constexpr size_t kLastMethodTextStart = 0xFFFC;
constexpr std::string_view kVersionSignature = "*MRB*";
constexpr std::string_view kBootBlockSignature = "*BBSS*";
// Every signature search leaves out the last six start offsets of its window.
constexpr size_t kUnsearchedTail = 6;

// Gives a work buffer of at least 64 KB, growing one that was handed in too small.
uint8_t* work_area(std::vector<uint8_t>& work_buffer) {
    if (work_buffer.size() < kWorkBufferSize) work_buffer.resize(kWorkBufferSize);
    return work_buffer.data();
}

// Gives the lowest start offset of signature among the first `length` bytes, if any. The last
// start tested is length - 7; the first character is looked for with memchr, which is rare in an
// image, so the bytes are passed over at memory speed.
std::optional<size_t> find_signature(const uint8_t* bytes, size_t length, std::string_view signature) {
    if (length <= kUnsearchedTail) return std::nullopt;
    const size_t starts = length - kUnsearchedTail;
    for (size_t start = 0; start < starts;) {
        const void* first = std::memchr(bytes + start, signature[0], starts - start);
        if (!first) return std::nullopt;
        start = static_cast<size_t>(static_cast<const uint8_t*>(first) - bytes);
        if (std::memcmp(bytes + start, signature.data(), signature.size()) == 0) return start;
        ++start;
    }
    return std::nullopt;
}

// Whether the three bytes read "-LH" with the letters in either case.
bool is_method_text(const uint8_t* bytes) {
    return bytes[0] == '-' && (bytes[1] | 0x20) == 'l' && (bytes[2] | 0x20) == 'h';
}

// Gives the number of file bytes from offset up to `wanted` that exist (0 outside the file).
size_t bytes_within_file(int64_t offset, int32_t file_size, size_t wanted) {
    if (offset < 0 || offset >= file_size) return 0;
    return static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(wanted), file_size - offset));
}

// Unbuffered, so that a block read never returns bytes that the stream has since rewritten.
void unbuffer(FileHandle& handle) { std::setvbuf(handle.get(), nullptr, _IONBF, 0); }

// Gives the number of bytes read of the 64 KB window at window_start, in two halves; the rest
// of the buffer is set to 0xFF so that no earlier window shows through.
size_t read_window(std::FILE* image_handle, int32_t window_start, int32_t file_size, uint8_t* buffer) {
    const size_t wanted = bytes_within_file(window_start, file_size, kWorkBufferSize);
    size_t got = read_at(image_handle, window_start, buffer, std::min(wanted, kHalfWindow));
    if (got == kHalfWindow && wanted > kHalfWindow) {
        got += std::fread(buffer + kHalfWindow, 1, wanted - kHalfWindow, image_handle);
    }
    std::fill(buffer + got, buffer + kWorkBufferSize, uint8_t{0xFF});
    return got;
}

// Gives the version bits behind the first "*MRB*" of the last 48 KB, or 0.
uint8_t read_version_bits(std::FILE* image_handle, int32_t file_size, uint8_t* buffer) {
    const int32_t window_start = file_size - kVersionWindow;
    const size_t got = read_at(image_handle, window_start,
                               buffer, bytes_within_file(window_start, file_size, kVersionWindow));
    const auto at = find_signature(buffer, got, kVersionSignature);
    if (!at || *at + kVersionByte >= got) return 0;
    return buffer[*at + kVersionByte] & kVersionMask;
}

// Takes the checksum page and the end of the room for modules from the boot block.
void read_boot_block(BiosImage& image, std::FILE* image_handle, std::vector<uint8_t>& work_buffer) {
    const BootBlockLocation location = find_boot_block(image_handle, image.area_base, image.file_size, work_buffer);
    if (!location.found) return;
    image.boot_block_found = true;
    image.boot_block = location;
    const uint16_t page_word =
        boot_block_word(image_handle, location, work_buffer, boot_block_field::checksum_page_word);
    const uint16_t end_word = boot_block_word(image_handle, location, work_buffer, boot_block_field::area_end_word);
    const int32_t bank = page_word & 0x000F;
    if (bank != 0 && is_large_image(image.file_size)) {
        // The bank numbers a 64 KB block of a 1 MB space whose top is the end of the file.
        image.banked_layout = true;
        image.checksum_page = image.file_size - (16 - bank) * kBlockSize + (page_word & 0xF000);
    } else {
        image.checksum_page = location.window_start + (page_word & 0xF000);
    }
    image.area_end = location.window_start + (end_word & 0xF000);
}

// Gives the file offset of the first member header found in 64 KB blocks from the start of the
// file; a method text that begins in the first two bytes of a block, or runs past its end, is
// not looked for.
std::optional<int32_t> find_system_bios(std::FILE* image_handle, int32_t file_size, uint8_t* buffer) {
    for (int64_t block = 0; block < file_size; block += kBlockSize) {
        const size_t got = read_at(image_handle, block, buffer, bytes_within_file(block, file_size, kBlockSize));
        if (got == 0) break;
        // The method text stands two bytes into its header; it starts with '-' in every case.
        const size_t last = std::min(kLastMethodTextStart, got - std::min<size_t>(got, 3));
        for (size_t c = 2; c <= last;) {
            const void* dash = std::memchr(buffer + c, '-', last - c + 1);
            if (!dash) break;
            c = static_cast<size_t>(static_cast<const uint8_t*>(dash) - buffer);
            if (is_method_text(buffer + c)) return static_cast<int32_t>(block + static_cast<int64_t>(c) - 2);
            ++c;
        }
    }
    return std::nullopt;
}

// Gives the offset behind the system BIOS module whose header is at `header` and which starts at
// system_bios_at, never past the file.
int32_t offset_behind_system_bios(const uint8_t* header, int32_t system_bios_at, int32_t file_size) {
    return static_cast<int32_t>(std::min<int64_t>(system_bios_at + system_bios_length(header), file_size));
}

// Reads the first bytes of the header at offset into buffer; bytes past the file read as 0xFF.
void read_header_start(std::FILE* image_handle, int32_t offset, uint8_t* buffer) {
    std::fill(buffer, buffer + kSystemBiosHeaderBytes, uint8_t{0xFF});
    read_at(image_handle, offset, buffer, kSystemBiosHeaderBytes);
}

// Finds the system BIOS module of a large image and the start of the walk behind it.
void locate_large_area(BiosImage& image, std::FILE* image_handle, uint8_t* buffer) {
    const auto system_bios_at = find_system_bios(image_handle, image.file_size, buffer);
    if (!system_bios_at) return;
    image.area_start = *system_bios_at;
    read_header_start(image_handle, image.area_start, buffer);
    image.first_module_offset = offset_behind_system_bios(buffer, image.area_start, image.file_size);
}

// Tells the two small layouts apart by the load segment of the header at offset 0.
void locate_small_area(BiosImage& image, std::FILE* image_handle, uint8_t* buffer) {
    image.area_start = 0;
    read_header_start(image_handle, 0, buffer);
    if (load_le16(buffer + member_offset::load_segment) == kSystemBiosSegment) {
        image.first_module_offset = offset_behind_system_bios(buffer, 0, image.file_size);
    } else {
        // Other modules from offset 0, the system BIOS module in the last 128 KB.
        image.first_module_offset = 0;
        image.area_end = image.area_base;
    }
}

}  // namespace

BootBlockLocation find_boot_block(std::FILE* image_handle, int32_t area_base, int32_t file_size,
                                  std::vector<uint8_t>& work_buffer) {
    uint8_t* buffer = work_area(work_buffer);
    BootBlockLocation location;
    for (const int32_t window_start : {area_base, area_base + kBlockSize}) {
        location.window_start = window_start;
        location.window_length = static_cast<uint32_t>(read_window(image_handle, window_start, file_size, buffer));
        if (const auto at = find_signature(buffer, location.window_length, kBootBlockSignature)) {
            location.found = true;
            location.offset = static_cast<uint32_t>(*at);
            return location;
        }
    }
    return location;
}

uint16_t boot_block_word(std::FILE* image_handle, const BootBlockLocation& location,
                         const std::vector<uint8_t>& work_buffer, uint32_t field_offset) {
    const uint64_t at = uint64_t{location.offset} + field_offset;
    if (at + 2 <= location.window_length && at + 2 <= work_buffer.size()) {
        const uint8_t bytes[2] = {work_buffer[at], work_buffer[at + 1]};
        return load_le16(bytes);
    }
    return read_boot_block_word(image_handle, location, field_offset);
}

uint16_t read_boot_block_word(std::FILE* image_handle, const BootBlockLocation& location, uint32_t field_offset) {
    uint8_t bytes[2] = {0xFF, 0xFF};
    read_at(image_handle, int64_t{location.window_start} + location.offset + field_offset, bytes, 2);
    return load_le16(bytes);
}

ProbeStatus probe_image(const std::string& image_name, std::vector<uint8_t>& work_buffer, BiosImage& image,
                        const ImageOpening& opening) {
    const std::string& path = opening.path.empty() ? image_name : opening.path;
    const auto open = opening.writable ? open_for_update : open_for_reading;
    FileHandle handle = open(path);
    if (!handle) return ProbeStatus::cannot_open;
    unbuffer(handle);
    const int64_t length = file_length(handle.get()).value_or(-1);
    if (length < 0) return ProbeStatus::cannot_open;
    if (length < kMinimumImageSize) return ProbeStatus::too_short;
    if (length > std::numeric_limits<int32_t>::max()) return ProbeStatus::too_large;

    uint8_t* buffer = work_area(work_buffer);
    BiosImage found;
    found.image_name = image_name;
    found.opened_path = path;
    found.file_size = static_cast<int32_t>(length);
    found.area_base = found.file_size - kMinimumImageSize;
    found.version_bits = read_version_bits(handle.get(), found.file_size, buffer);
    read_boot_block(found, handle.get(), work_buffer);
    if (is_large_image(found.file_size)) {
        locate_large_area(found, handle.get(), buffer);
    } else {
        locate_small_area(found, handle.get(), buffer);
    }

    FileHandle stream = open(path);
    if (!stream) return ProbeStatus::no_stream;
    found.read_only = !opening.writable;
    found.image_handle = std::move(handle);
    found.image_stream = std::move(stream);
    image = std::move(found);
    return ProbeStatus::ok;
}

bool reopen_image_for_update(BiosImage& image, FileHandle handle, FileHandle stream, const std::string& opened_path) {
    if (!handle || !stream) return false;
    unbuffer(handle);
    image.image_handle = std::move(handle);
    image.image_stream = std::move(stream);
    image.opened_path = opened_path;
    image.read_only = false;
    return true;
}

}  // namespace kesto
