// Feeds arbitrary documents to the MIB conversion, which must accept every one and give a
// file below 128 KB with the fixed header, consistent header words, lines at even offsets
// in order, zeros at offsets ending in FFFF, and the document's printing bytes in order.
#include <algorithm>

#include "codec/little_endian.h"
#include "formats/mib_text.h"
#include "fuzz/conversion_fuzz_files.h"

namespace {

using kesto::fuzz::require;

const uint8_t kHeaderStart[18] = {'-', 'M', 'I', 'B', '-', 0x0B, 0x0C, 0x01, 0x00,
                                  0x03, 0x01, 0x04, 0x4E, 0x17, 0x05, 0x01, 0x04, 0x00};

// Gives the bytes that a conversion keeps as they are, in order: all but zeros, blanks,
// tabs and line feeds, which become or stand beside the format's own zeros and blanks.
std::vector<uint8_t> printing_bytes(const uint8_t* begin, const uint8_t* end) {
    std::vector<uint8_t> kept;
    for (const uint8_t* p = begin; p != end; ++p) {
        if (*p != 0 && *p != ' ' && *p != '\t' && *p != '\n') kept.push_back(*p);
    }
    return kept;
}

// Gives the offset that a table entry stands for.
uint32_t line_start(uint16_t entry) {
    return (entry & 0xFFFEu) + ((entry & 1u) ? 0x10000u : 0u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kesto::fuzz::ConversionFiles files("mib");
    files.prepare(data, size);
    kesto::ConversionResult result = kesto::convert_mib_text(files.source, files.target);
    require(result.ok, "a readable document is never refused");

    std::vector<uint8_t> mib = files.read_target();
    const size_t length = mib.size();
    require(length >= kesto::kMibHeaderBytes && length < kesto::kMibSizeLimit, "the file is 22 bytes to 128 KB");
    require(std::equal(kHeaderStart, kHeaderStart + 18, mib.begin()), "the header's fixed bytes");
    const uint16_t table_word = kesto::load_le16(&mib[18]);
    const uint16_t end_word = kesto::load_le16(&mib[20]);
    const size_t entries = static_cast<uint16_t>(end_word - table_word) / 2;
    require(entries < kesto::kMibTableEntries, "the table keeps at most 16,383 entries");
    require(length >= kesto::kMibHeaderBytes + 2 * entries, "the table lies behind the header");
    const uint32_t table_offset = static_cast<uint32_t>(length - 2 * entries);
    const uint16_t mark = table_offset >= 0x10000 ? 1 : 0;
    require(table_word == ((table_offset & 0xFFFF) | mark), "the table offset word");
    require(end_word == ((length & 0xFFFF) | mark), "the end offset word");

    uint32_t previous = 0;
    for (size_t i = 0; i < entries; ++i) {
        uint32_t start = line_start(kesto::load_le16(&mib[table_offset + 2 * i]));
        if (i == 0) require(start == kesto::kMibHeaderBytes, "the first line starts at 22");
        if (i > 0) {
            require(start > previous + 1 && start - previous <= 82, "lines hold at most 79 bytes");
            require(mib[start - 1] == 0, "a zero ends the line before");
        }
        require(start < table_offset, "lines start in the text area");
        previous = start;
    }
    for (uint32_t at = 0xFFFF; at < table_offset; at += 0x10000) require(mib[at] == 0, "a zero at offset FFFF");
    require(std::find(mib.data() + kesto::kMibHeaderBytes, mib.data() + table_offset, 0xFF) == mib.data() + table_offset,
            "no byte FF in the text");

    const uint8_t* text_end = std::find(data, data + size, 0xFF);
    std::vector<uint8_t> document = printing_bytes(data, text_end);
    std::vector<uint8_t> stored = printing_bytes(mib.data() + kesto::kMibHeaderBytes, mib.data() + table_offset);
    require(stored.size() <= document.size() && std::equal(stored.begin(), stored.end(), document.begin()),
            "the text keeps the document's bytes in order");
    bool cut = length + 100 >= kesto::kMibSizeLimit || entries + 1 >= kesto::kMibTableEntries;
    require(cut || stored.size() == document.size(), "only a limit drops text");
    return 0;
}
