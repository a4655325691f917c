// What a file conversion (bitmap to logo, text to MIB) is given and gives back to its caller.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

namespace kesto {

// A file of a conversion: one that the caller opened (a work file, reached through its folder), or
// with no file one that the conversion opens by its path. Messages call it by name, which is also
// that path.
struct ConversionFile {
    std::string name;
    std::FILE* file = nullptr;
};

// ok, or refused with one line (no line end) that the caller turns into a message.
struct ConversionResult {
    bool ok = true;
    std::string problem;
    std::string notice;  // converted, but with something lost that the user is told (one line, no line end)
};

// Gives a refusal carrying the problem text.
inline ConversionResult refused(std::string problem) {
    return ConversionResult{false, std::move(problem), {}};
}

}  // namespace kesto
