// What a file conversion (bitmap to logo, text to MIB) gives back to its caller.
#pragma once

#include <string>
#include <utility>

namespace kesto {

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
