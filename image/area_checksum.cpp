#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "image/image_probe.h"
#include "image/module_chain.h"
#include "platform/files.h"

namespace kesto {

namespace {

constexpr int64_t kSumCheckByte = 0xFFE;
constexpr int64_t kLastPageOfBlock = 0xF000;
// Large reads: the stream hands them to the system whole instead of in buffer-sized pieces.
constexpr size_t kSumChunk = 0x10000;

// Gives the 8-bit sum of the bytes from `from` up to, not including, `to`, or nothing when they
// cannot all be read.
std::optional<uint8_t> byte_sum(std::FILE* stream, int64_t from, int64_t to) {
    std::vector<uint8_t> chunk(kSumChunk);
    if (!seek_to(stream, from)) return std::nullopt;
    uint8_t sum = 0;
    for (int64_t left = to - from; left > 0;) {
        const size_t wanted = static_cast<size_t>(std::min<int64_t>(left, kSumChunk));
        if (std::fread(chunk.data(), 1, wanted, stream) != wanted) return std::nullopt;
        for (size_t i = 0; i < wanted; ++i) sum = static_cast<uint8_t>(sum + chunk[i]);
        left -= static_cast<int64_t>(wanted);
    }
    return sum;
}

}  // namespace

bool check_bytes_inside_chain(int64_t check_at, int64_t area_start, int64_t chain_end) {
    return check_at + 2 > area_start && check_at < chain_end;
}

bool check_bytes_inside_chain(const BiosImage& image) {
    const int64_t end = chain_end(image.image_stream.get(), image.first_module_offset, image.area_end);
    return check_bytes_inside_chain(check_byte_offset(image), image.area_start, end);
}

int64_t check_byte_offset(const BiosImage& image) {
    int64_t page = image.checksum_page;
    // A banked layout keeps its check bytes in the last 4 KB page of the 64 KB block it names.
    if (image.banked_layout) page |= kLastPageOfBlock;
    return page + kSumCheckByte;
}

CheckBytesPlace read_check_bytes(std::FILE* stream, const BiosImage& image, CheckBytes& bytes) {
    bytes.offset = check_byte_offset(image);
    // Both check bytes must lie behind the start of the sum and inside the file.
    if (image.area_start < 0 || bytes.offset <= image.area_start ||
        bytes.offset + 2 > file_length(stream).value_or(-1)) {
        return CheckBytesPlace::outside_area;
    }
    const auto sum = byte_sum(stream, image.area_start, bytes.offset);
    if (!sum || read_at(stream, bytes.offset, bytes.found, 2) != 2) return CheckBytesPlace::unreadable;
    // The companion moves by as much as the sum check byte, keeping their difference.
    bytes.expected[0] = *sum;
    bytes.expected[1] = static_cast<uint8_t>(*sum - bytes.found[0] + bytes.found[1]);
    return CheckBytesPlace::inside_file;
}

bool write_check_bytes(std::FILE* stream, const CheckBytes& bytes) {
    // A write that the system refuses (file-size limit, full disk) shows only when the bytes
    // leave the stream's buffer.
    return write_at(stream, bytes.offset, bytes.expected, 2) && std::fflush(stream) == 0;
}

bool write_area_checksum(const BiosImage& image, bool* written) {
    FileHandle stream = open_for_update(image.opened_path.empty() ? image.image_name : image.opened_path);
    if (!stream) return false;
    CheckBytes bytes;
    const CheckBytesPlace place = read_check_bytes(stream.get(), image, bytes);
    if (place == CheckBytesPlace::outside_area) return true;
    if (place == CheckBytesPlace::unreadable) return false;
    if (bytes.hold()) return true;
    const bool done = write_check_bytes(stream.get(), bytes) && close_checked(std::move(stream));
    if (written) *written = done;
    return done;
}

}  // namespace kesto
