// Hostile images (hostile_image.h) for /check and /json: no run may crash, and /json's standard
// output is always one valid JSON document, which a small validating parser reads here.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "codec/module_codec.h"
#include "driver/operations.h"
#include "driver/run_driver.h"
#include "fuzz/hostile_image.h"
#include "fuzz/scratch_folder.h"
#include "platform/console.h"

namespace {

// Ends the run with a report when an invariant does not hold.
void require(bool holds, const char* invariant, std::string_view document = "") {
    // The condition is evaluated by the caller, so a check with side effects, such as the removal
    // of the image below, still happens when it holds.
    if (holds) return;
    // A string_view need not end in a zero byte, so the length goes along as the precision, which
    // printf takes as an int.
    std::fprintf(stderr, "invariant broken: %s\n%.*s\n", invariant, static_cast<int>(document.size()), document.data());
    // The abort is what libFuzzer, or the replay program, sees as a failed input.
    std::abort();
}

// A strict reader of JSON text (RFC 8259): gives whether the whole text is one value.
struct JsonReader {
    std::string_view text;
    // Offset of the next unread byte. It moves only over bytes that were there, so it never passes
    // the end of the text and substr in word() cannot throw.
    size_t at = 0;
    // Objects and arrays now open; a failed read leaves it as it stands, since the whole parse
    // then ends.
    int depth = 0;

    bool done() const { return at >= text.size(); }
    // The zero given at the end matches no token, so callers need no end check of their own.
    char peek() const { return done() ? '\0' : text[at]; }
    void skip_blanks() {
        while (!done() && (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t')) ++at;
    }
    bool take(char c) {
        if (peek() != c) return false;
        ++at;
        return true;
    }
    bool word(std::string_view w) {
        if (text.substr(at, w.size()) != w) return false;
        at += w.size();
        return true;
    }
    bool digits() {
        const size_t start = at;
        while (!done() && peek() >= '0' && peek() <= '9') ++at;
        return at > start;
    }
    bool number() {
        take('-');
        // A leading zero stands alone: for "01" this takes the 0, and the 1 left over makes the
        // caller fail.
        if (!take('0') && !digits()) return false;
        if (take('.') && !digits()) return false;
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }
    bool string() {
        if (!take('"')) return false;
        while (!done()) {
            // Unsigned, so that bytes from 0x80 up do not turn negative and fail the control
            // character test below.
            const auto c = static_cast<unsigned char>(text[at++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            const char e = done() ? '\0' : text[at++];
            if (e == 'u') {
                for (int i = 0; i < 4; ++i) {
                    const char h = done() ? '\0' : text[at++];
                    if (!std::isxdigit(static_cast<unsigned char>(h))) return false;
                }
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos || e == '\0') {
                return false;
            }
        }
        return false;
    }
    // Reads the rest of an object or array whose opening bracket value() has already taken. The
    // two call each other, so the depth limit bounds the stack: 64 levels pass, the 65th is
    // refused.
    bool members(char close, bool keyed) {
        if (++depth > 64) return false;
        skip_blanks();
        if (take(close)) return --depth, true;
        do {
            skip_blanks();
            if (keyed) {
                if (!string()) return false;
                skip_blanks();
                if (!take(':')) return false;
            }
            // A comma must be followed by a value: in "[1,]" the bracket reaches number(), which
            // finds no digit and fails.
            if (!value()) return false;
            skip_blanks();
        } while (take(','));
        --depth;
        return take(close);
    }
    bool value() {
        skip_blanks();
        switch (peek()) {
            case '{': return ++at, members('}', true);
            case '[': return ++at, members(']', false);
            case '"': return string();
            case 't': return word("true");
            case 'f': return word("false");
            case 'n': return word("null");
            // Whatever starts no other value ends here, the end of the text included, and is
            // refused for want of a digit.
            default: return number();
        }
    }
};

bool is_json_document(std::string_view text) {
    JsonReader reader{text};
    if (!reader.value()) return false;
    // Blanks may follow the value but nothing else: "{} {}" fails, and so does an empty text.
    reader.skip_blanks();
    return reader.done();
}

// Runs kesto with the arguments; gives its standard output.
std::string run(const std::vector<std::string>& args, int& code) {
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    std::FILE* sink = std::fopen("/dev/null", "w");
    std::FILE* no_answers = std::fopen("/dev/null", "r");
    if (!out || !sink || !no_answers) std::abort();
    kesto::Console console;
    console.out = out;
    console.err = sink;
    console.in = no_answers;
    kesto::Codec codec(kesto::CodecOutput{[](std::string_view) {}, [](std::string_view) {}});
    code = kesto::run_tool(args, {}, console, codec, kesto::default_operations());
    console_flush(console);
    // open_memstream settles buffer and length only on a flush or close, so the text is copied
    // after this and the buffer, which the caller owns, is freed last.
    std::fclose(out);
    std::string text(buffer, length);
    std::free(buffer);
    std::fclose(sink);
    std::fclose(no_answers);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kesto::fuzz::prepare_scratch_folder(argc, argv, "inspection");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared first, so the image and any work files land in the scratch folder; its destructor
    // goes back on return.
    const kesto::fuzz::InScratchFolder here;
    kesto::fuzz::write_hostile_image(data, size);

    int code = 0;
    const std::string checked = run({"kesto", "image.bin", "/check"}, code);
    require(code == 0 || code == 1, "/check ends with 0 or 1 on an image that probes", checked);
    // Exit code 0 needs ", all sound" at a line's end somewhere in the output, and code 1 needs "
    // fault".
    require(checked.find(code == 0 ? ", all sound\n" : " fault") != std::string::npos, "the summary fits the exit code",
            checked);
    const std::string document = run({"kesto", "image.bin", "/json"}, code);
    require(code == 0, "/json ends with 0 on an image that probes", document);
    require(is_json_document(document), "/json writes one JSON document", document);
    // Searching backwards from position 0 can match only at the very start.
    require(document.rfind("{\n  \"version\": 1,", 0) == 0, "the document starts with its version", document);
    // Nothing is left behind but the image.
    require(std::remove("image.bin") == 0, "the image is still there");
    require(std::filesystem::is_empty("."), "no work file is left behind");
    return 0;
}
