/*
 * Builds an indented JSON document by appending to one string. Values and opening brackets pass
 * through begin_entry, which consults the stack in empty for the comma, the line break and the
 * indentation. json_open pushes a level and json_close pops it, so the two must be paired; the
 * caller also chooses matching brackets, which are not checked.
 */
#include "platform/json_writer.h"

#include <cstdio>

namespace kesto {

namespace {

// Starts the next member or element: a comma after an earlier one, a new line, the indentation,
// and the key when there is one.
void begin_entry(JsonWriter& writer, const char* key) {
    // With nothing open, the entry is the document itself and gets no line break or indentation.
    if (!writer.empty.empty()) {
        if (!writer.empty.back()) writer.text += ',';
        writer.empty.back() = false;
        writer.text += '\n';
        // The depth is the stack's size: inside two open levels an entry starts after 4 blanks.
        writer.text.append(2 * writer.empty.size(), ' ');
    }
    if (key) {
        writer.text += json_string(key);
        writer.text += ": ";
    }
}

}  // namespace

std::string json_string(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            text += "\\u00";
            text += kDigits[byte >> 4];
            text += kDigits[byte & 0x0F];
        }
    }
    text += '"';
    return text;
}

std::string hex_text(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

void json_open(JsonWriter& writer, const char* key, char bracket) {
    begin_entry(writer, key);
    writer.text += bracket;
    writer.empty.push_back(true);
}

void json_close(JsonWriter& writer, char bracket) {
    // Needs an open level, since back on an empty vector is undefined.
    const bool was_empty = writer.empty.back();
    writer.empty.pop_back();
    // A container without entries closes on its own line, as {} or [].
    if (!was_empty) {
        writer.text += '\n';
        writer.text.append(2 * writer.empty.size(), ' ');
    }
    writer.text += bracket;
    // Closing the outermost level ends the document with a line break.
    if (writer.empty.empty()) writer.text += '\n';
}

void json_value(JsonWriter& writer, const char* key, std::string_view json) {
    begin_entry(writer, key);
    writer.text += json;
}

void json_number(JsonWriter& writer, const char* key, int64_t number) {
    json_value(writer, key, std::to_string(number));
}

void json_bool(JsonWriter& writer, const char* key, bool value) { json_value(writer, key, value ? "true" : "false"); }

void json_text(JsonWriter& writer, const char* key, std::string_view bytes) {
    json_value(writer, key, json_string(bytes));
}

void json_null(JsonWriter& writer, const char* key) { json_value(writer, key, "null"); }

}  // namespace kesto
