// A small writer of JSON documents, indented two blanks a level, and the one function that turns
// bytes into a JSON string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kesto {

// Gives the bytes as a JSON string, quotes included. Printable ASCII stays as it is but for '"' and
// '\', which are escaped; every other byte b becomes \u00XX, so that the string's code points are
// the bytes one for one and any byte sequence gives valid JSON that decodes back to it.
std::string json_string(std::string_view bytes);

// Gives the bytes as lower-case hexadecimal digits, two a byte.
std::string hex_text(std::string_view bytes);

struct JsonWriter {
    std::string text;
    std::vector<bool> empty;  // one per open object or array: nothing written in it yet
};

// Opens an object ('{') or an array ('['), as the member key of the enclosing object, or as the
// next element when key is null (in an array, or the document itself).
void json_open(JsonWriter& writer, const char* key, char bracket);

// Closes the innermost object ('}') or array (']').
void json_close(JsonWriter& writer, char bracket);

// Writes a value given as JSON text (from json_string, json_number, "true", "null", ...).
void json_value(JsonWriter& writer, const char* key, std::string_view json);

void json_number(JsonWriter& writer, const char* key, int64_t number);
void json_bool(JsonWriter& writer, const char* key, bool value);
void json_text(JsonWriter& writer, const char* key, std::string_view bytes);  // through json_string
void json_null(JsonWriter& writer, const char* key);

}  // namespace kesto
