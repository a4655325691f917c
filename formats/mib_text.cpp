#include "formats/mib_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "codec/little_endian.h"
#include "formats/conversion_files.h"

namespace kesto {

namespace {

constexpr std::array<uint8_t, 18> kMibHeaderStart = {'-',  'M',  'I',  'B',  '-',  0x0B, 0x0C, 0x01, 0x00,
                                                     0x03, 0x01, 0x04, 0x4E, 0x17, 0x05, 0x01, 0x04, 0x00};
constexpr uint32_t kSegmentEnd = 0xFFFF;
// A line that began after a line feed holds columns 0 to 77; the byte after that wraps.
constexpr int kLastColumn = 77;
// One source byte adds at most 8 blanks, a skipped segment end, a wrap and a table entry;
// the text buffer has room for them beyond the limit before the byte is taken back.
constexpr uint32_t kTextSlack = 64;

// The conversion in progress: text area (behind the header's room), line starts, counters.
struct MibWriter {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kMibSizeLimit + kTextSlack);
    uint32_t position = kMibHeaderBytes;  // where the next byte goes, header included
    int column = 0;                       // of the byte stored last; -1 right after a wrap
    std::vector<uint32_t> line_starts = {kMibHeaderBytes};
    uint8_t previous = 0;                 // what the last source byte was handled as
};

// What a source byte may change, so that a byte that overshoots the limits can be taken back.
struct MibMark {
    uint32_t position;
    int column;
    size_t line_count;
    uint8_t previous;
};

// Gives the state before the next source byte.
MibMark mark(const MibWriter& mib) {
    return {mib.position, mib.column, mib.line_starts.size(), mib.previous};
}

// Takes the writer back to the marked state; bytes stored since lie beyond the text.
void take_back(MibWriter& mib, const MibMark& before) {
    mib.position = before.position;
    mib.column = before.column;
    mib.line_starts.resize(before.line_count);
    mib.previous = before.previous;
}

// Gives the file length if the text stopped here: text area and every line start but the last.
uint64_t output_length(const MibWriter& mib) {
    return uint64_t{mib.position} + 2 * (uint64_t{mib.line_starts.size()} - 1);
}

// Puts the byte at the output position and moves on; the buffer's end is never passed.
void store(MibWriter& mib, uint8_t byte) {
    if (mib.position < mib.bytes.size()) mib.bytes[mib.position] = byte;
    ++mib.position;
}

// A zero stands at every offset whose low 16 bits are FFFF; the text goes on behind it.
void step_over_segment_end(MibWriter& mib) {
    if ((mib.position & 0xFFFF) == kSegmentEnd) store(mib, 0);
}

// Ends the line (terminator, then padding to an even offset) and begins the next one.
void wrap(MibWriter& mib) {
    store(mib, 0);
    if (mib.position % 2 != 0) store(mib, 0);
    mib.line_starts.push_back(mib.position);
    mib.column = -1;
}

// Stores a text byte, first wrapping a full line and stepping over a segment end.
void store_ordinary(MibWriter& mib, uint8_t byte) {
    if (mib.column > kLastColumn) wrap(mib);
    step_over_segment_end(mib);
    store(mib, byte);
    ++mib.column;
}

// Blanks up to the next multiple of 8 of the column, wrapping where the line is full.
void store_tab(MibWriter& mib) {
    int blanks = (mib.column | 7) - mib.column;
    for (int i = 0; i < blanks; ++i) {
        step_over_segment_end(mib);
        store(mib, ' ');
        ++mib.column;
        if (mib.column > kLastColumn) wrap(mib);
    }
    store_ordinary(mib, ' ');
}

// Ends the line (padding when needed, then the terminator) so that the next line starts
// at an even offset.
void store_line_feed(MibWriter& mib) {
    if (mib.position % 2 == 0) store(mib, 0);
    mib.line_starts.push_back(mib.position + 1);
    // At an offset ending in FFFF the terminator is itself the zero that belongs there, so
    // the line still ends below the segment boundary and the next one starts on it, even.
    store(mib, 0);
    mib.column = 0;
}

// Handles one source byte and remembers what it was handled as.
void convert_byte(MibWriter& mib, uint8_t byte) {
    if (byte == '\t') {
        store_tab(mib);
        mib.previous = ' ';
    } else if (byte == '\n') {
        store_line_feed(mib);
        mib.previous = 0;
    } else {
        store_ordinary(mib, byte);
        mib.previous = byte;
    }
}

// Gives the finished file: header with table offset and end offset, text area, and the
// table without its last entry (the start of a line that never began or had no line feed).
std::vector<uint8_t> finish(MibWriter& mib) {
    const uint32_t table_offset = mib.position;
    const auto entries = static_cast<uint32_t>(mib.line_starts.size() - 1);
    const uint16_t second_segment = table_offset >= 0x10000 ? 1 : 0;
    std::vector<uint8_t>& file = mib.bytes;
    file.resize(table_offset + 2 * size_t{entries});
    std::copy(kMibHeaderStart.begin(), kMibHeaderStart.end(), file.begin());
    store_le16(file.data() + 18, static_cast<uint16_t>((table_offset & 0xFFFF) | second_segment));
    store_le16(file.data() + 20, static_cast<uint16_t>(((table_offset + 2 * entries) & 0xFFFF) | second_segment));
    for (uint32_t i = 0; i < entries; ++i) {
        store_le16(file.data() + table_offset + 2 * size_t{i}, segment_mark(mib.line_starts[i]));
    }
    return std::move(file);
}

}  // namespace

uint16_t segment_mark(uint32_t offset) {
    return static_cast<uint16_t>((offset & 0xFFFF) | (offset >= 0x10000 ? 1 : 0));
}

ConversionResult convert_mib_text(const std::string& source_path, const std::string& target_path) {
    return convert_mib_text(ConversionFile{source_path}, ConversionFile{target_path});
}

ConversionResult convert_mib_text(const ConversionFile& source_file, const ConversionFile& target) {
    FileHandle opened;
    std::FILE* source = nullptr;
    if (ConversionResult refusal = open_source(source_file, opened, source); !refusal.ok) return refusal;

    MibWriter mib;
    bool text_ended = false;
    while (2 * uint64_t{mib.line_starts.size()} + mib.position < kMibSizeLimit) {
        int ch = std::getc(source);
        if (ch == EOF) {
            if (std::ferror(source)) return source_read_failure(source_file.name);
            text_ended = true;
            break;
        }
        // A byte FF ends the text as the end of the file does.
        if (ch == 0xFF) {
            text_ended = true;
            break;
        }
        // A byte that would take the file to 128 KB or the table past its entries is not
        // taken: reading stops before it, as it does at the limit.
        const MibMark before = mark(mib);
        convert_byte(mib, static_cast<uint8_t>(ch));
        if (output_length(mib) >= kMibSizeLimit || mib.line_starts.size() > kMibTableEntries) {
            take_back(mib, before);
            break;
        }
    }
    // The terminator of a last line without line feed.
    if (text_ended && mib.previous != 0) store(mib, 0);
    return write_target(target, finish(mib));
}

}  // namespace kesto
