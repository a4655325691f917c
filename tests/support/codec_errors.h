// Expecting the codec to end a run: what a test sees of a CodecError.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "codec/module_codec.h"

namespace kesto::test {

// Gives the message of the CodecError (or of the kind of it given) that action throws, or nothing
// when action returns: a test compares it with the message it expects, so a run that goes through
// fails the comparison.
template <typename Error = CodecError, typename Action>
std::optional<std::string> codec_error_of(Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (const Error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

// Gives the message of the RefusedMemberError that action throws (a turn refused, not the run
// ended), or nothing when action returns; other codec errors go through to the caller.
template <typename Action>
std::optional<std::string> member_refusal_of(Action&& action) {
    return codec_error_of<RefusedMemberError>(std::forward<Action>(action));
}

}  // namespace kesto::test
