// The JSON writer: every byte survives json_string, and the document's shape is indented.
#include <gtest/gtest.h>

#include <string>

#include "platform/json_writer.h"
#include "tests/support/test_files.h"

namespace kesto::test {
namespace {

TEST(JsonWriter, EveryByteSurvivesAStringReadByPython) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 is not installed";
    std::string all;
    // The text holds every value from 0 to 255, so NUL, the quote, the backslash and bytes above
    // 0x7F all pass through the writer.
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    // Python decodes the literal to code points, and latin-1 maps code points 0 to 255 back to
    // single bytes. Printing hex keeps the comparison free of output encoding.
    const RunResult run = run_program({"python3", "-c",
                                       "import json, sys\n"
                                       "print(json.loads(sys.stdin.read()).encode('latin-1').hex())"},
                                      json_string(all));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, hex_text(all) + "\n");
}

TEST(JsonWriter, WritesNestedObjectsAndArraysIndented) {
    JsonWriter json;
    json_open(json, nullptr, '{');
    json_number(json, "n", -5);
    // An array closed before it gets an element stays on one line as [].
    json_open(json, "empty", '[');
    json_close(json, ']');
    json_open(json, "list", '[');
    // Array elements pass nullptr where object members pass their key.
    json_bool(json, nullptr, true);
    json_null(json, nullptr);
    json_close(json, ']');
    json_text(json, "q\"", "a\\\n");
    json_close(json, '}');
    EXPECT_EQ(json.text, "{\n  \"n\": -5,\n  \"empty\": [],\n  \"list\": [\n    true,\n    null\n  ],\n"
                         "  \"q\\\"\": \"a\\\\\\u000a\"\n}\n");
}

}  // namespace
}  // namespace kesto::test
