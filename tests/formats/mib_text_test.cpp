#include "formats/mib_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/little_endian.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using test::Bytes;
using namespace std::string_literals;

// Converts the document from "doc.txt" to "TovakMIB.doc" in the scratch folder and gives the result.
Bytes converted(const std::string& document) {
    test::write_text("doc.txt", document);
    ConversionResult result = convert_mib_text("doc.txt", "TovakMIB.doc");
    EXPECT_TRUE(result.ok) << result.problem;
    return test::read_file("TovakMIB.doc").value_or(Bytes{});
}

// Gives the file that a text area and a table below 64 KB make.
Bytes mib_file(const Bytes& text, const std::vector<uint16_t>& table) {
    const Bytes header = {'-', 'M', 'I', 'B', '-', 0x0B, 0x0C, 0x01, 0x00, 0x03, 0x01, 0x04, 0x4E, 0x17, 0x05, 0x01, 0x04, 0x00};
    const size_t table_offset = 22 + text.size();
    Bytes file(table_offset + 2 * table.size());
    std::copy(header.begin(), header.end(), file.begin());
    std::copy(text.begin(), text.end(), file.begin() + 22);
    store_le16(&file[18], static_cast<uint16_t>(table_offset));
    store_le16(&file[20], static_cast<uint16_t>(file.size()));
    for (size_t i = 0; i < table.size(); ++i) store_le16(&file[table_offset + 2 * i], table[i]);
    return file;
}

Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Gives lines of text after which the next line starts at offset start (even, at most 0xFFF0).
std::string lines_up_to(uint32_t start) {
    std::string text;
    uint32_t position = 22;
    // 77 letters end at an odd offset, so the line feed adds only the terminator: 78 bytes a line.
    while (start - position >= 78) {
        text += std::string(77, 'x') + "\n";
        position += 78;
    }
    if (start > position) text += std::string(start - position - 1, 'y') + "\n";
    return text;
}

// Gives the table entries of a converted file (their count taken from the header words).
std::vector<uint16_t> table_of(const Bytes& file) {
    const size_t entries = static_cast<uint16_t>(load_le16(&file[20]) - load_le16(&file[18])) / 2;
    std::vector<uint16_t> table;
    for (size_t i = 0; i < entries; ++i) table.push_back(load_le16(&file[file.size() - 2 * (entries - i)]));
    return table;
}

TEST(MibText, ConvertsTheExamples) {
    test::ScratchDir scratch;
    EXPECT_EQ(converted("ab\n"), mib_file({0x61, 0x62, 0x00, 0x00}, {0x16}));

    Bytes text = text_bytes(std::string(78, 'x') + "\0\0xx\0\0"s);
    Bytes eighty = converted(std::string(80, 'x') + "\n");
    EXPECT_EQ(eighty, mib_file(text, {0x16, 0x66}));
    EXPECT_EQ(eighty.size(), 110u);
}

TEST(MibText, SmallDocuments) {
    struct Case {
        const char* name;
        std::string document;
        Bytes text;
        std::vector<uint16_t> table;
    };
    const std::string x78(78, 'x');
    const std::vector<Case> cases = {
        {"empty", "", {}, {}},
        {"one line without line feed", "ab", {'a', 'b', 0}, {}},
        {"last line without line feed", "ab\ncd", {'a', 'b', 0, 0, 'c', 'd', 0}, {22}},
        {"empty lines take two bytes", "\n\n\n", {0, 0, 0, 0, 0, 0}, {22, 24, 26}},
        {"line feed at an odd offset", "abc\n", {'a', 'b', 'c', 0}, {22}},
        {"carriage return is stored", "ab\r\n", {'a', 'b', '\r', 0}, {22}},
        {"tab at column 0", "\tx\n", text_bytes("        x\0"s), {22}},
        {"tab at column 5", "abcde\tx", text_bytes("abcde   x\0"s), {}},
        {"tab at column 7", "abcdefg\tx", text_bytes("abcdefg x\0"s), {}},
        {"tab at column 8", "abcdefgh\tx", text_bytes("abcdefgh        x\0"s), {}},
        {"byte FF ends the text", "ab\xFF" "cd\n", {'a', 'b', 0}, {}},
        {"a zero byte ends a last line itself", "a\0"s, {'a', 0}, {}},
        {"a line after a wrap holds 79 bytes", x78 + std::string(79, 'y') + "z",
         text_bytes(x78 + "\0\0"s + std::string(79, 'y') + "\0z\0"s), {22, 102}},
        {"a tab that fills the line wraps inside", std::string(75, 'x') + "\t",
         text_bytes(std::string(75, 'x') + "   \0\0  \0"s), {22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir scratch;
        EXPECT_EQ(converted(c.document), mib_file(c.text, c.table));
    }
}

// Text crossing 0xFFFF gets a zero there; lines at 0x10000 and beyond carry segment_mark,
// and so do the header words once the table lies there.
TEST(MibText, SecondSegment) {
    test::ScratchDir scratch;
    std::string document = lines_up_to(0xFFF0) + std::string(20, 'a') + "\n" + "bb\n" + "end\n";
    Bytes file = converted(document);
    EXPECT_EQ(Bytes(&file[0xFFF0], &file[0x10008]),
              (Bytes{'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 0,
                     'a', 'a', 'a', 'a', 'a', 0, 'b', 'b'}));
    std::vector<uint16_t> table = table_of(file);
    ASSERT_GE(table.size(), 3u);
    EXPECT_EQ(table[table.size() - 3], 0xFFF0);
    EXPECT_EQ(table[table.size() - 2], 0x0007);  // 0x10006
    EXPECT_EQ(table[table.size() - 1], 0x000B);  // 0x1000A
    const uint32_t table_offset = 0x1000E;
    EXPECT_EQ(file.size(), table_offset + 2 * table.size());
    EXPECT_EQ(load_le16(&file[18]), 0x000F);
    EXPECT_EQ(load_le16(&file[20]), ((table_offset + 2 * table.size()) & 0xFFFF) | 1);

    Bytes at_10002 = converted(lines_up_to(0xFFF0) + std::string(15, 'a') + "\n" + "b\n" + "c\n");
    std::vector<uint16_t> entries = table_of(at_10002);
    EXPECT_EQ(entries.back(), 0x0003);
}

// A line feed at 0xFFFE or 0xFFFF: the terminator takes 0xFFFF, the next line starts at
// 0x10000 (even), and its table entry is marked.
TEST(MibText, LineFeedAtTheSegmentEnd) {
    for (uint32_t letters : {14u, 15u}) {
        SCOPED_TRACE(letters);
        test::ScratchDir scratch;
        Bytes file = converted(lines_up_to(0xFFF0) + std::string(letters, 'a') + "\nbc\nd\n");
        EXPECT_EQ(file[0xFFF0 + letters - 1], 'a');
        EXPECT_EQ(file[0xFFFE], letters == 14 ? 0 : 'a');
        EXPECT_EQ(file[0xFFFF], 0);
        EXPECT_EQ(Bytes(&file[0x10000], &file[0x10006]), (Bytes{'b', 'c', 0, 0, 'd', 0}));
        std::vector<uint16_t> table = table_of(file);
        ASSERT_GE(table.size(), 3u);
        EXPECT_EQ(table[table.size() - 3], 0xFFF0);
        EXPECT_EQ(table[table.size() - 2], 0x0001);  // 0x10000
        EXPECT_EQ(table[table.size() - 1], 0x0005);  // 0x10004
    }
}

// Lines of 77 letters take 78 bytes and one entry; the one crossing 0xFFFF takes 80.
// After 1,638 of them, text, table and the start of the next line reach 131,066 bytes:
// six more letters of the next line fit, then reading stops without a terminator.
TEST(MibText, StopsBelow128KB) {
    test::ScratchDir scratch;
    std::string document;
    for (int i = 0; i < 2000; ++i) document += std::string(77, 'x') + "\n";
    Bytes file = converted(document);
    EXPECT_EQ(file.size(), 131070u);
    const uint32_t table_offset = 131070 - 2 * 1638;
    EXPECT_EQ(load_le16(&file[18]), (table_offset & 0xFFFF) | 1);
    EXPECT_EQ(table_of(file).size(), 1638u);
    EXPECT_EQ(Bytes(&file[table_offset - 7], &file[table_offset]), (Bytes{0, 'x', 'x', 'x', 'x', 'x', 'x'}));
}

// A byte that would carry the file past 128 KB (a tab's blanks, a wrap, a line feed) is
// not taken, wherever the limit falls.
TEST(MibText, NoByteCarriesTheFilePast128KB) {
    for (size_t letters = 0; letters < 24; ++letters) {
        for (const char* tail : {"\t\t\t\t", "\n\n\n\n", "xxxxxxxx"}) {
            SCOPED_TRACE(std::to_string(letters) + " letters, then " + tail);
            test::ScratchDir scratch;
            std::string document;
            for (int i = 0; i < 1638; ++i) document += std::string(77, 'x') + "\n";
            document += std::string(letters, 'x');
            for (int i = 0; i < 10; ++i) document += tail;
            Bytes file = converted(document);
            ASSERT_LT(file.size(), kMibSizeLimit);
            ASSERT_GE(file.size(), 131060u);
        }
    }
}

// More line starts than the table holds: the conversion stops at the line that does not
// fit; 16,383 empty lines stay, each two bytes.
TEST(MibText, StopsAtTheTableLimit) {
    test::ScratchDir scratch;
    Bytes file = converted(std::string(20000, '\n'));
    const uint32_t table_offset = 22 + 2 * 16383;
    EXPECT_EQ(file.size(), table_offset + 2 * 16383);
    EXPECT_EQ(load_le16(&file[18]), table_offset);
    std::vector<uint16_t> table = table_of(file);
    ASSERT_EQ(table.size(), 16383u);
    EXPECT_EQ(table.back(), table_offset - 2);
}

}  // namespace
}  // namespace kesto
