/*
 * Recognises DOS programs and bitmaps by their first two bytes, and copies a DOS program without
 * its header. The copy finds the image's start from the header's own length word and does not
 * check the "MZ" mark, so that test is left to the caller.
 */
#include "formats/exe_header.h"

#include "codec/little_endian.h"
#include "platform/files.h"

namespace kesto {

namespace {

constexpr size_t kHeaderParagraphsOffset = 8;
constexpr size_t kParagraph = 16;

// Whether the head begins with the two characters.
bool begins_with(const std::vector<uint8_t>& head, char first, char second) {
    return head.size() >= 2 && head[0] == static_cast<uint8_t>(first) && head[1] == static_cast<uint8_t>(second);
}

}  // namespace

bool is_dos_program(const std::vector<uint8_t>& head) { return begins_with(head, 'M', 'Z'); }

bool is_bitmap(const std::vector<uint8_t>& head) { return begins_with(head, 'B', 'M'); }

std::vector<uint8_t> read_head(std::FILE* file, size_t n) {
    std::vector<uint8_t> head(n);
    // Cuts the buffer to the bytes really read, so a short file gives a short head, which
    // begins_with then refuses below two bytes.
    head.resize(read_at(file, 0, head.data(), n));
    return head;
}

bool strip_exe_header(std::FILE* exe, std::FILE* target) {
    uint8_t word[2] = {0, 0};
    // A program too short to hold the length word has no image behind its header.
    if (read_at(exe, kHeaderParagraphsOffset, word, sizeof word) != sizeof word) return true;
    // A length word of 0020h, for example, puts the image at 32 * 16 = 512.
    const int64_t image_start = int64_t{load_le16(word)} * kParagraph;
    const auto length = file_length(exe);
    if (!length || image_start >= *length) return true;
    // The flush makes a write error still held in the stream's buffer count as a failure.
    return copy_range(exe, image_start, UINT64_MAX, target) && std::fflush(target) == 0;
}

bool write_stripped_copy(const std::string& exe_path, const std::string& target_path) {
    FileHandle exe = open_regular_for_reading(exe_path);
    if (!exe) return false;
    // Created only once the source is open, so a source that can't be opened leaves an existing
    // target untouched.
    FileHandle target = create_file(target_path);
    return target && strip_exe_header(exe.get(), target.get());
}

}  // namespace kesto
