// The sources of the options given without a file: fixed files in the current directory (and two
// fixed paths), some of them DOS programs whose image is taken out first.
#pragma once

#include <optional>

#include "components/run_state.h"

namespace kesto {

// Prepares the type's default source. Gives nothing when the prepared module is open as
// turn.source, or the outcome that ends the turn.
std::optional<TurnOutcome> prepare_default_source(RunState& run, TurnState& turn);

}  // namespace kesto
