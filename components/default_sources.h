// The sources of the options given without a file: fixed files in the current directory (and two
// fixed paths), some of them DOS programs whose image is taken out first.
#pragma once

#include <optional>

#include "components/prepared_module.h"

namespace kesto {

// Prepares the type's default source. Gives nothing when the prepared module is open as
// added.source, or the outcome that ends the turn.
std::optional<TurnOutcome> prepare_default_source(RunState& run, TurnState& turn, AddedModule& added);

}  // namespace kesto
